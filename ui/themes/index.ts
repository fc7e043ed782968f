export * from './builtins';
export * from './colour';
export * from './custom';
export * from './resolve';
