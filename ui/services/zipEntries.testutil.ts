// Reads a ZIP's local headers in order, for tests: name, method, UTF-8 flag, DOS date and data.
export interface RawZipEntry {
  name: string;
  method: number;
  utf8: boolean;
  dosTime: number;
  dosDate: number;
  data: Uint8Array;
}

export function readZipEntries(bytes: Uint8Array): RawZipEntry[] {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const entries: RawZipEntry[] = [];
  let at = 0;
  while (view.getUint32(at, true) === 0x04034b50) {
    const flags = view.getUint16(at + 6, true);
    const method = view.getUint16(at + 8, true);
    const dosTime = view.getUint16(at + 10, true);
    const dosDate = view.getUint16(at + 12, true);
    const size = view.getUint32(at + 18, true);
    const nameLength = view.getUint16(at + 26, true);
    const extraLength = view.getUint16(at + 28, true);
    const nameStart = at + 30;
    const name = new TextDecoder().decode(bytes.subarray(nameStart, nameStart + nameLength));
    const dataStart = nameStart + nameLength + extraLength;
    entries.push({ name, method, utf8: (flags & 0x800) !== 0, dosTime, dosDate, data: bytes.subarray(dataStart, dataStart + size) });
    at = dataStart + size;
  }
  return entries;
}

/** The DOS date and time fields of a local date. */
export function dosStamp(d: Date): { dosDate: number; dosTime: number } {
  return {
    dosDate: ((d.getFullYear() - 1980) << 9) | ((d.getMonth() + 1) << 5) | d.getDate(),
    dosTime: (d.getHours() << 11) | (d.getMinutes() << 5) | Math.floor(d.getSeconds() / 2),
  };
}
