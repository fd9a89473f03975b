// The picked file of the extraction dialog and its bytes as base64, read in the background.
// Only the last pick counts: a late read of an earlier file is dropped.
import { useCallback, useRef, useState } from 'react';

/** Inline data above this size cannot travel in one request, so such a file is refused unread. */
export const MAX_FILE_BYTES = 20 * 1024 * 1024;
export const FILE_TOO_LARGE_MESSAGE = 'This file is too large to send (over 20 MB).';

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
      if (file.size > MAX_FILE_BYTES) {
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
