/// <reference types="vite/client" />

interface ImportMetaEnv {
  readonly VITE_KAVRO_WEB_ORIGIN: string;
  /** A renderer forced for measurement; empty in the build that ships. */
  readonly VITE_KAVRO_RENDERER: '' | 'dom' | 'webgl';
}

interface ImportMeta {
  readonly env: ImportMetaEnv;
}
