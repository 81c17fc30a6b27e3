import { defineConfig } from 'vitest/config';

// The real application under Xvfb: one file at a time, since all of them share one display and one D-Bus
// session, and a second copy of the application would hand over to the first.
export default defineConfig({
  test: {
    include: ['fullstack/**/*.e2e.ts'],
    environment: 'node',
    fileParallelism: false,
    testTimeout: 120_000,
    hookTimeout: 90_000,
    // A generous bound for every condition a test waits for: a busy machine is slow, not wrong.
    expect: { poll: { timeout: 20_000 } },
  },
});
