import { defineConfig } from 'vitest/config';

// The terminal page's pure modules; run with `npx vitest run -c vitest.terminal.config.ts`.
export default defineConfig({
  test: {
    include: ['src/terminal/**/*.test.ts'],
    environment: 'node',
  },
});
