// The picked file of the extraction dialog and its bytes as base64, read in the background.
// Only the last pick counts: a late read of an earlier file is dropped.
import { useCallback, useRef, useState } from 'react';
import { fileRequestBytes, MAX_REQUEST_BYTES } from '../services/aiService';

/**
 * The largest file that fits is about 15.7 MB (15 MiB of bytes make 20 MiB of base64, less
 * the prompt's share), so every file refused is over 15 MB.
 */
export const FILE_TOO_LARGE_MESSAGE = 'This file is too large to send (over 15 MB).';

/**
 * Whether the extraction request for the file stays within the API's limit. Judged by its
 * size alone, so a file too large is refused unread; with the scanned mode on, which may still
 * be switched on after the pick, since that makes the request longest.
 */
const fitsOneRequest = (file: Pick<File, 'size' | 'type'>) => fileRequestBytes(file.size, file.type, true) <= MAX_REQUEST_BYTES;

export interface PickedFile {
  name: string;
  type: string;
}

export function useExtractionFile(alert: (message: string) => void) {
  const [picked, setPicked] = useState<PickedFile | null>(null);
  const [data, setData] = useState<string | null>(null);
  const lastPick = useRef(0);

  const pick = useCallback(
    (file: File) => {
      if (!fitsOneRequest(file)) {
        alert(FILE_TOO_LARGE_MESSAGE);
        return;
      }
      const pickNo = ++lastPick.current;
      setPicked({ name: file.name, type: file.type });
      setData(null);
      const reader = new FileReader();
      reader.onload = () => {
        if (pickNo !== lastPick.current) return;
        const url = String(reader.result);
        setData(url.slice(url.indexOf(',') + 1));
      };
      reader.readAsDataURL(file);
    },
    [alert],
  );

  return { picked, data, pick };
}
