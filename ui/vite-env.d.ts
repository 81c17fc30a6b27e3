/// <reference types="vite/client" />

interface ImportMetaEnv {
  readonly VITE_KAVRO_WEB_ORIGIN: string;
  /** A renderer forced for measurement; empty in the build that ships. */
  readonly VITE_KAVRO_RENDERER: '' | 'dom' | 'webgl';
  /** The sponsored card's rotation period; shorter only in test builds. */
  readonly VITE_KAVRO_CARD_ROTATION_MS: number;
}

interface ImportMeta {
  readonly env: ImportMetaEnv;
}
