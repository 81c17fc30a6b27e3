/// <reference types="vite/client" />

interface ImportMetaEnv {
  readonly VITE_KAVRO_WEB_ORIGIN: string;
  /** A renderer forced for measurement; empty in the build that ships. */
  readonly VITE_KAVRO_RENDERER: '' | 'dom' | 'webgl';
  /** The least time between frames during a flood, forced for measurement (0: every frame); empty in the build that ships. */
  readonly VITE_KAVRO_FLOOD_FRAME_MS: string;
}

interface ImportMeta {
  readonly env: ImportMetaEnv;
}
