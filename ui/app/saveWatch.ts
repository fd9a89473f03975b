// Whether the library's saves reach the disk, for the bar that says so while they do not and
// the alert each time they stop. Inside the host the storage's own answer is not enough: WebKit
// writes local storage to disk after setItem has returned, and a failure there never reaches
// the page, so after saves the host is asked whether the disk has room for what was saved.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import type { StorageDiskRoom } from '../services/hostInvoke';
import { errorText } from './errorText';
import { diskRoomFor, EXPORT_KEEPS, SAVE_REFUSED_MESSAGE, STORAGE_BLOCKED_MESSAGE, UNREADABLE_KEPT_MESSAGE } from './persistence';

/** Why the library is not being saved. */
export type SaveTrouble =
  | { kind: 'refused' }
  | { kind: 'disk'; room: DiskVerdict }
  /** Saving is off for the whole run; `notice` is what the user was told at start. */
  | { kind: 'off'; notice: string | null };

/** The host's answer for a saved text, with the room that text needs. */
export interface DiskVerdict extends StorageDiskRoom {
  need: number;
}

/** Asks the host whether `bytes` more fit on the storage's disk. */
export type AskDiskRoom = (bytes: number) => Promise<StorageDiskRoom>;

/** The least time between two looks at the disk after saves; a save in between is looked at when it is over. */
export const DISK_CHECK_INTERVAL_MS = 2000;

function bytesText(bytes: number): string {
  return bytes >= 1_000_000 ? `${(bytes / 1_000_000).toFixed(1)} MB` : `${Math.ceil(bytes / 1000).toLocaleString('en-US')} kB`;
}

/** What the disk said, as the end of a sentence about `what`. */
function diskReason({ free, need, reason }: DiskVerdict, what: string): string {
  if (free < need) return `the disk that holds this window's storage has ${bytesText(free)} free, and ${what} needs about ${bytesText(need)} there`;
  return `the disk that holds this window's storage refused a test write (${reason ?? 'no reason given'})`;
}

export function diskShortMessage(room: DiskVerdict): string {
  return (
    `Your changes are no longer reaching the disk: ${diskReason(room, 'saving the library')}. ` +
    'Everything stays usable, and the library is saved again as soon as there is room; if you close the application before that, ' +
    `your changes since then are lost. ${EXPORT_KEEPS}`
  );
}

/** The reason an import is not kept, for "The import could not be saved: …". */
export function importDiskShortReason(room: DiskVerdict): string {
  return diskReason(room, 'the library with the import');
}

export function importDiskUncheckedReason(error: unknown): string {
  return `the room on the disk that holds this window's storage could not be checked (${errorText(error)})`;
}

/** The bar's one line. */
export function saveTroubleText(trouble: SaveTrouble): string {
  switch (trouble.kind) {
    case 'refused':
      return 'Changes are not being saved: the storage of this window refuses to keep the library (it may be full or switched off).';
    case 'disk':
      return `Changes are not reaching the disk: ${diskReason(trouble.room, 'saving the library')}.`;
    case 'off':
      if (trouble.notice === STORAGE_BLOCKED_MESSAGE) return 'Changes are not being saved: this window refuses access to its storage.';
      if (trouble.notice === UNREADABLE_KEPT_MESSAGE) return 'Changes are not being saved: the saved library could not be read, and is left untouched.';
      return 'Changes are not being saved.';
  }
}

export interface SaveWatchDeps {
  alert: (message: string) => void;
  /** Inside the host, the host's answer on the storage disk; absent in a browser, whose storage answers for itself. */
  diskRoom?: AskDiskRoom;
  /** Saving is on for this run (the start state could be kept or replaced). */
  saving: boolean;
  startNotice: string | null;
}

export interface SaveWatch {
  /** What the bar shows, or null while saves are kept. */
  trouble: SaveTrouble | null;
  /** After each write: the text kept, or null when the storage refused it; `quiet` when its caller tells the user itself. */
  wrote(text: string | null, quiet?: boolean): void;
  /** Whether the disk has room for `text` now, asked at once; rejects when the host cannot tell. */
  roomFor(text: string): Promise<DiskVerdict>;
}

/**
 * `rewrite` is called when the disk has room again after it had none: the last save may never
 * have reached the disk, so the library must be written again.
 */
export function useSaveWatch(deps: SaveWatchDeps, rewrite: () => void): SaveWatch {
  const [refused, setRefused] = useState(false);
  const [disk, setDisk] = useState<DiskVerdict | null>(null);
  const refusedNow = useRef(false);
  const diskNow = useRef<DiskVerdict | null>(null);
  const rewriteRef = useRef(rewrite);
  rewriteRef.current = rewrite;
  const depsRef = useRef(deps);
  depsRef.current = deps;

  // The disk is looked at for the latest saved text, at most once an interval.
  const look = useRef({ pending: null as string | null, busy: false, gone: false });
  useEffect(() => {
    const state = look.current;
    state.gone = false;
    return () => {
      state.gone = true;
    };
  }, []);

  const roomFor = useCallback(async (text: string): Promise<DiskVerdict> => {
    const ask = depsRef.current.diskRoom;
    const need = diskRoomFor(text);
    if (!ask) return { free: Number.POSITIVE_INFINITY, fits: true, need };
    return { ...(await ask(need)), need };
  }, []);

  const lookAtDisk = useCallback(async () => {
    const state = look.current;
    if (state.busy || state.pending === null || state.gone) return;
    const text = state.pending;
    state.pending = null;
    state.busy = true;
    try {
      const verdict = await roomFor(text);
      if (state.gone) return;
      if (verdict.fits) {
        if (diskNow.current) {
          diskNow.current = null;
          setDisk(null);
          rewriteRef.current();
        }
      } else {
        if (!diskNow.current && !refusedNow.current) depsRef.current.alert(diskShortMessage(verdict));
        diskNow.current = verdict;
        setDisk(verdict);
        // Looked at again after the interval, save or no save, so the bar goes once there is room.
        state.pending ??= text;
      }
    } catch (error) {
      // The host could not tell: nothing is known either way, so what the bar shows stays.
      console.error('Could not check the room of the storage disk', error);
    } finally {
      setTimeout(() => {
        state.busy = false;
        void lookAtDisk();
      }, DISK_CHECK_INTERVAL_MS);
    }
  }, [roomFor]);

  const wrote = useCallback(
    (text: string | null, quiet = false) => {
      if (text === null) {
        if (quiet) return;
        if (!refusedNow.current) depsRef.current.alert(SAVE_REFUSED_MESSAGE);
        refusedNow.current = true;
        setRefused(true);
        return;
      }
      refusedNow.current = false;
      setRefused(false);
      if (!depsRef.current.diskRoom) return;
      look.current.pending = text;
      void lookAtDisk();
    },
    [lookAtDisk],
  );

  const trouble = useMemo((): SaveTrouble | null => {
    if (!deps.saving) return { kind: 'off', notice: deps.startNotice };
    if (refused) return { kind: 'refused' };
    if (disk) return { kind: 'disk', room: disk };
    return null;
  }, [deps.saving, deps.startNotice, refused, disk]);

  return useMemo(() => ({ trouble, wrote, roomFor }), [trouble, wrote, roomFor]);
}
