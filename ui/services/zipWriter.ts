// The one piece of the ZIP library the page uses, as the module that vaultZip.ts loads on first
// use: importing the library's whole namespace would carry all of it.
export { zipSync } from 'fflate';
