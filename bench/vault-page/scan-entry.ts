// What the host vault benchmark runs inside the host's page: the page's own vault scan.
export { scanVault } from '../../ui/services/importService';
