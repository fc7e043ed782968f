/// <reference types="vitest/config" />
import { defineConfig, type Plugin } from 'vite';
import react from '@vitejs/plugin-react';
import tailwindcss from '@tailwindcss/vite';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { themeBlocksCss } from './ui/themes/builtins';

const require = createRequire(import.meta.url);

// Serves and emits the Inter variable font (Latin subset) under the fixed path the start
// page's font face names.
function interFont(): Plugin {
  const fontPath = require.resolve('@fontsource-variable/inter/files/inter-latin-wght-normal.woff2');
  return {
    name: 'quorvale-inter-font',
    configureServer(server) {
      server.middlewares.use('/fonts/inter-latin.woff2', (_req, res) => {
        res.setHeader('Content-Type', 'font/woff2');
        res.end(readFileSync(fontPath));
      });
    },
    generateBundle() {
      this.emitFile({ type: 'asset', fileName: 'fonts/inter-latin.woff2', source: readFileSync(fontPath) });
    },
  };
}

// The stylesheet's theme blocks, generated from the built-in theme table so the tokens are
// written down once.
function themeBlocks(): Plugin {
  const id = 'virtual:theme-blocks.css';
  const resolved = '\0' + id;
  return {
    name: 'quorvale-theme-blocks',
    resolveId: (source) => (source === id ? resolved : undefined),
    load: (source) => (source === resolved ? themeBlocksCss() : undefined),
  };
}

export default defineConfig({
  root: 'ui',
  base: './',
  plugins: [react(), tailwindcss(), themeBlocks(), interFont()],
  server: { host: '127.0.0.1', port: 1420, strictPort: true },
  build: { outDir: '../dist', emptyOutDir: true, target: 'es2022', chunkSizeWarningLimit: 2000 },
  // Scripts in plain ASCII (other characters escaped): the web view then keeps their source in
  // one byte per character, which it reads and parses faster than the two-byte form that a
  // single character beyond Latin-1 forces on the whole file.
  esbuild: { charset: 'ascii' },
  test: {
    root: '.',
    include: ['ui/**/*.test.{ts,tsx}'],
    environment: 'jsdom',
    globals: true,
    setupFiles: ['ui/test/setup.ts'],
    // Component tests share the machine with builds and other suites; a slow first render is no fault.
    testTimeout: 30000,
  },
});
