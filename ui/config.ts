// Build-time settings of the interface.

/** The maker's web origin (sponsored feed, images); checked and normalised by the build. */
export const WEB_ORIGIN: string = import.meta.env.VITE_KAVRO_WEB_ORIGIN;
