// Page-side pieces the window benchmarks put into their timed scripts.

// Defines `afterPaint()`, which resolves after the next frame has been painted.
export const AFTER_PAINT = `const afterPaint = () => new Promise((r) => requestAnimationFrame(() => { const c = new MessageChannel(); c.port1.onmessage = () => r(); c.port2.postMessage(0); }));`;

// Defines `visible(el)`: laid out with a size, visible by style and within the keyboard's reach.
export const VISIBLE = `const visible = (el) => { if (!el) return false; const r = el.getBoundingClientRect(); return r.width > 0 && r.height > 0 && getComputedStyle(el).visibility === 'visible' && !el.closest('[inert]'); };`;
