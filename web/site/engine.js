// The one place the page names the package: scripts/web puts its files
// beside the page.
export { Geoid } from './geoidcalc.js';
