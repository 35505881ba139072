// The content security policy that every page carries in a <meta> tag. Scripts, styles and fonts
// come only from the pages' own origin. The Live page's map loads tile images and the city list
// from addresses the web service gives, so images and fetches may go to https addresses, and to
// plain http only on this machine, where a map can be served for development and tests (the same
// rule as the map's own address check in src/main/map.ts: a policy cannot name an address range,
// so "this machine" is localhost and 127.0.0.1, on any port). Nowhere else.
// No 'unsafe-inline' anywhere: the build emits no inline script or style.
const mapSources = "https: http://localhost:* http://127.0.0.1:*";

export const contentSecurityPolicy = [
  "default-src 'none'",
  "script-src 'self'",
  "style-src 'self'",
  "font-src 'self'",
  `img-src ${mapSources}`,
  `connect-src ${mapSources}`,
  "base-uri 'none'",
  "form-action 'none'",
].join("; ");
