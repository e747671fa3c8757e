import { defineConfig } from "vite";

// The launcher packs every file of dist/ into its asset table, so the build
// must emit plain files only: no inlined data addresses, no inline scripts
// (the page runs under a strict script-src), names carrying a content hash.
export default defineConfig({
  base: "./",
  server: { host: "127.0.0.1", port: 1420, strictPort: true },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    assetsDir: "assets",
    assetsInlineLimit: 0,
    modulePreload: false,
    target: "es2022",
    reportCompressedSize: false,
    rollupOptions: {
      output: {
        entryFileNames: "assets/[name]-[hash].js",
        chunkFileNames: "assets/[name]-[hash].js",
        assetFileNames: "assets/[name]-[hash][extname]",
      },
    },
  },
});
