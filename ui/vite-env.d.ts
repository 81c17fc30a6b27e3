/// <reference types="vite/client" />

interface ImportMetaEnv {
  readonly VITE_KAVRO_WEB_ORIGIN: string;
  /** A renderer forced for measurement; empty in the build that ships. */
  readonly VITE_KAVRO_RENDERER: '' | 'dom' | 'webgl';
  /** The least time between frames during a flood, forced for measurement (0: every frame); empty in the build that ships. */
  readonly VITE_KAVRO_FLOOD_FRAME_MS: string;
  /** The sponsored card's rotation period; shorter only in test builds. */
  readonly VITE_KAVRO_CARD_ROTATION_MS: number;
}

interface ImportMeta {
  readonly env: ImportMetaEnv;
}
