import react from "@vitejs/plugin-react";
import { defineConfig } from "vitest/config";

// The day formatter counts local calendar days; a zone with daylight saving makes its tests mean
// something, and the same zone everywhere makes them repeatable.
process.env.TZ = "Europe/London";

export default defineConfig({
  plugins: [react()],
  cacheDir: process.env.QUOBE_WEB_CACHE ?? "node_modules/.vite",
  test: {
    include: ["tests/unit/**/*.test.{ts,tsx}"],
    environment: "node",
  },
});
