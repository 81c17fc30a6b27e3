import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { defineConfig, type Plugin } from 'vite';
import { cardRotationSetting, floodFrameSetting, outputDirSetting, rendererSetting, webOriginSetting } from './buildSettings.ts';

const uiDir = path.dirname(fileURLToPath(import.meta.url));
const repoDir = path.resolve(uiDir, '..');
const pageDir = path.join(repoDir, 'assets');
const publicDir = path.join(pageDir, 'public');

/** The page icon must keep its plain name; take it from assets/ when the public folder lacks it. */
function pageIcon(): Plugin {
  return {
    name: 'kavro-page-icon',
    apply: 'build',
    generateBundle() {
      const fallback = path.join(pageDir, 'favicon.png');
      if (fs.existsSync(path.join(publicDir, 'favicon.png'))) return;
      if (fs.existsSync(fallback)) {
        this.emitFile({ type: 'asset', fileName: 'favicon.png', source: fs.readFileSync(fallback) });
      } else {
        this.warn('favicon.png not found in assets/public or assets; the page will have no icon');
      }
    },
  };
}

export default defineConfig({
  root: pageDir,
  base: '/',
  publicDir,
  envDir: uiDir,
  // Vite would otherwise keep its cache beside the page, in the asset folder.
  cacheDir: path.join(uiDir, 'node_modules/.vite'),
  // The page names its entry as /ui/main.tsx; the interface sources live beside the page folder.
  resolve: { alias: [{ find: /^\/ui\//, replacement: `${uiDir}/` }] },
  define: {
    'import.meta.env.VITE_KAVRO_WEB_ORIGIN': JSON.stringify(webOriginSetting(process.env.VITE_KAVRO_WEB_ORIGIN)),
    'import.meta.env.VITE_KAVRO_RENDERER': JSON.stringify(rendererSetting(process.env.VITE_KAVRO_RENDERER)),
    'import.meta.env.VITE_KAVRO_FLOOD_FRAME_MS': JSON.stringify(floodFrameSetting(process.env.VITE_KAVRO_FLOOD_FRAME_MS)),
    'import.meta.env.VITE_KAVRO_CARD_ROTATION_MS': JSON.stringify(cardRotationSetting(process.env.VITE_KAVRO_CARD_ROTATION_MS)),
  },
  // JSX is compiled by Vite's own transformer; no fast refresh is wanted, so no React plugin.
  oxc: { jsx: { runtime: 'automatic', importSource: 'react' } },
  plugins: [pageIcon()],
  server: { fs: { allow: [pageDir, uiDir, path.join(repoDir, 'shared')] } },
  build: {
    outDir: outputDirSetting(process.env.KAVRO_UI_OUT, repoDir),
    emptyOutDir: true,
    assetsDir: 'assets',
    // Every image is its own hashed file: the host serves assets by name.
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    sourcemap: false,
    // One bundle loaded from inside the executable, never over a network: size warnings do not apply.
    chunkSizeWarningLimit: 2048,
    rolldownOptions: {
      output: {
        entryFileNames: 'assets/index-[hash].js',
        chunkFileNames: 'assets/[name]-[hash].js',
        assetFileNames: 'assets/[name]-[hash][extname]',
      },
    },
  },
});
