// The vault reader, as one service: front matter, the import marker, rebuilt records, the
// scan and the write-back each live in a module of their own (docs/vault-import.md).
import { parseFrontmatter, stringifyFrontmatter } from './vaultFrontMatter';
import { reconstructCSheet, reconstructProject } from './vaultRecords';
import { scanVault } from './vaultScan';
import { writeBackMarkers } from './vaultWriteBack';

export { parseFrontmatter, stringifyFrontmatter, type FrontmatterData, type FrontmatterValue, type ParsedFrontmatter } from './vaultFrontMatter';
export { IMPORTED_MARK, markImported } from './vaultMarker';
export { reconstructCSheet, reconstructProject } from './vaultRecords';
export {
  SKIPPED_FILE_WARNING,
  scanVault,
  type PendingWriteBack,
  type RecordKey,
  type ScanOptions,
  type VaultBridge,
  type VaultScan,
  type VaultScanResult,
} from './vaultScan';
export {
  WRITE_BACK_FAILED,
  recordsOfLeftFiles,
  rereadChanged,
  writeBackMarkers,
  type ChangedFile,
  type WriteBackOutcome,
} from './vaultWriteBack';

export const ImportService = {
  parseFrontmatter,
  stringifyFrontmatter,
  reconstructCSheet,
  reconstructProject,
  scanVault,
  writeBackMarkers,
};
