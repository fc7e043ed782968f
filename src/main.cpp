#include "framework/run.hpp"

int main() { qv::run(); }
