// Page-side cost of HostBridge.writeFiles: 2,000 files of 2 KB against a bridge object
// that answers every call at once, so only the page's own work is measured (path
// building, UTF-8 encoding, header encoding, the awaits between steps).
// Run: npx vitest bench --run bench/write-files.bench.ts
// Files per second = the reported hz × 2,000.

import { bench, describe } from 'vitest';
import { HOST_BRIDGE_GLOBAL, type HostBridgeObject } from '../ui/model/host';
import { HostBridge } from '../ui/services/hostBridge';

const FILE_COUNT = 2000;
const text = 'x'.repeat(2048);
const files = new Map<string, string>();
for (let i = 0; i < FILE_COUNT; i++) files.set(`${'ABCDE'[i % 5]}\\folder ${i % 40}\\note ${i}.md`, text);

const instant: HostBridgeObject = {
  invoke: () => Promise.resolve(null),
  registerChannel: () => 0,
  unregisterChannel: () => undefined,
};

// set at load: the bench's warm-up runs before any hook would
(globalThis as Record<string, unknown>)[HOST_BRIDGE_GLOBAL] = instant;

describe(`writeFiles, ${FILE_COUNT} files of 2 KB`, () => {
  bench('one writeFiles call', () => HostBridge.writeFiles('C:\\Users\\me\\Vault', files), { time: 3000 });
});
