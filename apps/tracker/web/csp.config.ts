// The content security policy that every page carries in a <meta> tag. Scripts, styles and fonts
// come only from the pages' own origin; the Live page's map loads tile images and the city list
// from the web service, so images and fetches may go to https addresses, and nowhere else.
// No 'unsafe-inline' anywhere: the build emits no inline script or style.
export const contentSecurityPolicy = [
  "default-src 'none'",
  "script-src 'self'",
  "style-src 'self'",
  "font-src 'self'",
  "img-src https:",
  "connect-src https:",
  "base-uri 'none'",
  "form-action 'none'",
].join("; ");
