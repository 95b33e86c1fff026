import { defineConfig } from 'vitest/config';

export default defineConfig({
  test: {
    include: ['src/editor/**/*.test.ts', 'tools/**/*.test.*'],
    environment: 'node',
    testTimeout: 30000,
  },
});
