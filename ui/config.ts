// Build-time settings of the interface.

/** The maker's web origin (sponsored feed, images); checked and normalised by the build. */
export const WEB_ORIGIN: string = import.meta.env.VITE_KAVRO_WEB_ORIGIN;

/** How long the sponsored card shows one entry when it has several. */
export const CARD_ROTATION_MS: number = import.meta.env.VITE_KAVRO_CARD_ROTATION_MS;
