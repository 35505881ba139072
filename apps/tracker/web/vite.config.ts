import { resolve } from "node:path";
import tailwindcss from "@tailwindcss/vite";
import react from "@vitejs/plugin-react";
import { defineConfig, type Plugin } from "vite";
import { contentSecurityPolicy } from "./csp.config.ts";

// Puts the policy right after the character set, ahead of every script and stylesheet, so that it
// is in force before anything loads. Only for the build: the dev server relies on inline scripts.
function securityPolicy(): Plugin {
  const charset = '<meta charset="UTF-8" />';
  return {
    name: "quobe-content-security-policy",
    apply: "build",
    transformIndexHtml: {
      order: "pre",
      handler(html, { filename }) {
        if (!html.includes(charset)) {
          throw new Error(`${filename} has no ${charset} to put the security policy after`);
        }
        const meta = `<meta http-equiv="Content-Security-Policy" content="${contentSecurityPolicy}" />`;
        return html.replace(charset, `${charset}\n    ${meta}`);
      },
    },
  };
}

export default defineConfig({
  plugins: [securityPolicy(), react(), tailwindcss()],
  // The build is run from CMake with --outDir in the build folder; nothing is cached in the sources.
  cacheDir: process.env.QUOBE_WEB_CACHE ?? "node_modules/.vite",
  build: {
    // The program's web engine: Qt 6.4's QtWebEngine is Chromium 102. The stylesheet is lowered for
    // it as well: a range media query becomes min-width, a lab() colour gets a hex one before it.
    target: "chrome102",
    // Every asset, the fonts included, stays a file: the policy refuses data: addresses.
    assetsInlineLimit: 0,
    // The web view understands modulepreload; the polyfill would only add code.
    modulePreload: { polyfill: false },
    rollupOptions: {
      input: {
        main: resolve(import.meta.dirname, "index.html"),
        tray: resolve(import.meta.dirname, "tray.html"),
        popup: resolve(import.meta.dirname, "popup.html"),
      },
    },
  },
});
