import { defineConfig } from "vitest/config";

// Drives Debian's Chromium over the built pages; slow compared with the unit tests, so its own run.
export default defineConfig({
  cacheDir: process.env.QUOBE_WEB_CACHE ?? "node_modules/.vite",
  test: {
    include: ["tests/browser/**/*.test.ts"],
    environment: "node",
    testTimeout: 60_000,
    hookTimeout: 60_000,
    fileParallelism: false,
  },
});
