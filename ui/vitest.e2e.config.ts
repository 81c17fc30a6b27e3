import { defineConfig } from 'vitest/config';

// Browser tests: one file at a time (two cores, one Chromium each).
export default defineConfig({
  test: {
    include: ['e2e/**/*.e2e.ts'],
    environment: 'node',
    globalSetup: ['e2e/globalSetup.ts'],
    fileParallelism: false,
    testTimeout: 30_000,
    hookTimeout: 60_000,
    // A generous bound for every condition a test waits for: a busy machine is slow, not wrong.
    expect: { poll: { timeout: 15_000 } },
  },
});
