// An in-memory stand-in for a browser directory handle, enough for the vault's writer and browser.
export interface MemoryDirectory {
  handle: FileSystemDirectoryHandle;
  /** File texts by path, each under the spelling its file was created with. */
  files: Map<string, string>;
  /** Every call, as "getDirectoryHandle A" and so on. */
  calls: string[];
}

/**
 * `sameName` stands for how the disk compares names: two paths with one result are one entry,
 * which keeps the spelling it was created with, as NTFS or APFS do. By default every spelling
 * is its own entry.
 */
export function memoryDirectory(
  name = 'Vault',
  folders: string[] = [],
  failOn?: (path: string) => boolean,
  sameName: (path: string) => string = (path) => path,
): MemoryDirectory {
  const files = new Map<string, string>();
  const dirs = new Set<string>(['', ...folders]);
  // the disk's form of a path to the spelling it was created with
  const dirSpelling = new Map<string, string>([...dirs].map((d) => [sameName(d), d]));
  const fileSpelling = new Map<string, string>();
  const calls: string[] = [];
  const make = (path: string, dirName: string): FileSystemDirectoryHandle => {
    const child = (n: string) => (path ? `${path}/${n}` : n);
    return {
      kind: 'directory',
      name: dirName,
      async getDirectoryHandle(n: string, opts?: { create?: boolean }) {
        calls.push(`getDirectoryHandle ${child(n)}`);
        let found = dirSpelling.get(sameName(child(n)));
        if (found === undefined) {
          if (!opts?.create) throw new DOMException(`${n} not found`, 'NotFoundError');
          found = child(n);
          dirs.add(found);
          dirSpelling.set(sameName(found), found);
        }
        return make(found, found.slice(found.lastIndexOf('/') + 1));
      },
      async getFileHandle(n: string, opts?: { create?: boolean }) {
        const full = child(n);
        calls.push(`getFileHandle ${full}`);
        const key = sameName(full);
        if (!fileSpelling.has(key) && !opts?.create) throw new DOMException(`${n} not found`, 'NotFoundError');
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
                if (!fileSpelling.has(key)) fileSpelling.set(key, full);
                files.set(fileSpelling.get(key)!, text);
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

/** A disk in memory for the host's file writes: texts by path, names compared as `sameName` says, as above. */
export function memoryDisk(sameName: (path: string) => string = (path) => path) {
  const files = new Map<string, string>();
  const spelling = new Map<string, string>();
  return {
    files,
    write(path: string, text: string) {
      const key = sameName(path);
      if (!spelling.has(key)) spelling.set(key, path);
      files.set(spelling.get(key)!, text);
    },
  };
}
