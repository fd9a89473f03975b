// What the vault benchmark runs inside chromium: the vault's own code beside its floors.
import { zipSync } from 'fflate';
import { parseFrontmatter } from '../../ui/services/importService';
import { generateVaultStructure } from '../../ui/services/vaultExport';
import { buildVaultZip, vaultZipEntries } from '../../ui/services/vaultZip';

export { buildVaultZip, generateVaultStructure, parseFrontmatter, vaultZipEntries, zipSync };
