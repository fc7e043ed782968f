import '@testing-library/jest-dom/vitest';
import { configure } from '@testing-library/react';

// The suite shares the machine with builds and other test layers: a wait for something to
// appear gives up only long after a quiet machine would have shown it.
configure({ asyncUtilTimeout: 15000 });
