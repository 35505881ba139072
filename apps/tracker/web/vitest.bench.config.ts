import { defineConfig } from "vitest/config";

// The browser benchmarks of the pages (`make bench`): each file prints its figures.
export default defineConfig({
  cacheDir: process.env.QUOBE_WEB_CACHE ?? "node_modules/.vite",
  test: {
    include: ["tests/bench/**/*.ts"],
    environment: "node",
    testTimeout: 600_000,
    hookTimeout: 60_000,
    fileParallelism: false,
  },
});
