// Addresses of the maker that the page opens through open_external. They must
// lie under the bases the launcher allows.
export const REPOSITORY_URL = "https://github.com/vellumbrook/vellumbrook";
export const WEBSITE_URL = "https://www.vellumbrook.de";
export const DEV_SERVER_URL = "http://127.0.0.1:7350";
export const DEV_SERVER_KEY = "quiet_meadows_evening_glow";
export const LIVE_SERVER_URL = "https://play.vellumbrook.de";
export const LIVE_SERVER_KEY = "amber_lantern_glade_keeper";
export const MANIFEST_URL = `${WEBSITE_URL}/updates/manifest.json`;
export const REGISTER_URL = `${WEBSITE_URL}/#register`;
