// Addresses of the hosted product that the page shows or opens.

/** The public site: published boards live at "/b/{slug}" under it. */
export const PUBLIC_SITE_BASE = "https://quenza.app";

/** The web edition, whose "/account" page manages the account's e-mail. */
export const WEB_APP_BASE = "https://quenza.app";

/** Where support mail goes (feedback fallback, suspended publications). */
export const SUPPORT_EMAIL = "help@quenza.app";
