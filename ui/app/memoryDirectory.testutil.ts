// An in-memory stand-in for a browser directory handle, enough for the vault's writer and browser.
export interface MemoryDirectory {
  handle: FileSystemDirectoryHandle;
  files: Map<string, string>;
  /** Every call, as "getDirectoryHandle A" and so on. */
  calls: string[];
}

export function memoryDirectory(name = 'Vault', folders: string[] = [], failOn?: (path: string) => boolean): MemoryDirectory {
  const files = new Map<string, string>();
  const dirs = new Set<string>(['', ...folders]);
  const calls: string[] = [];
  const make = (path: string, dirName: string): FileSystemDirectoryHandle => {
    const child = (n: string) => (path ? `${path}/${n}` : n);
    return {
      kind: 'directory',
      name: dirName,
      async getDirectoryHandle(n: string, opts?: { create?: boolean }) {
        calls.push(`getDirectoryHandle ${child(n)}`);
        if (!dirs.has(child(n))) {
          if (!opts?.create) throw new DOMException(`${n} not found`, 'NotFoundError');
          dirs.add(child(n));
        }
        return make(child(n), n);
      },
      async getFileHandle(n: string, opts?: { create?: boolean }) {
        const full = child(n);
        calls.push(`getFileHandle ${full}`);
        if (!files.has(full) && !opts?.create) throw new DOMException(`${n} not found`, 'NotFoundError');
        return {
          kind: 'file',
          name: n,
          async createWritable() {
            let text = '';
            return {
              async write(chunk: string) {
                if (failOn?.(full)) throw new Error(`cannot write ${full}`);
                text += chunk;
              },
              async close() {
                files.set(full, text);
              },
            };
          },
        };
      },
      async *values() {
        const prefix = path ? path + '/' : '';
        const direct = (p: string) => p.startsWith(prefix) && p !== path && !p.slice(prefix.length).includes('/');
        for (const d of dirs) if (d !== '' && direct(d)) yield { kind: 'directory', name: d.slice(prefix.length) };
        for (const f of files.keys()) if (direct(f)) yield { kind: 'file', name: f.slice(prefix.length) };
      },
    } as unknown as FileSystemDirectoryHandle;
  };
  return { handle: make('', name), files, calls };
}
