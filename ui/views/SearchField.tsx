// A search field that answers each key in its own frame. The text lives in the field, so a key
// renders the field alone; the page takes the text once the frame that shows the key has been
// drawn, as a transition, so whatever the text filters is built after the key is on screen and
// a newer key replaces it. The field's box is a layout and paint boundary of fixed size, so
// drawing a key lays out and paints the field, not the page around it.
import { memo, startTransition, useEffect, useLayoutEffect, useRef, useState, type InputHTMLAttributes } from 'react';
import { afterNextPaint } from './pageTasks';

export interface SearchFieldProps extends Omit<InputHTMLAttributes<HTMLInputElement>, 'value' | 'defaultValue' | 'onChange'> {
  /** The page's search text. */
  value: string;
  /** Takes the field's text as the page's search text. */
  onSearch: (text: string) => void;
}

export const SearchField = memo(function SearchField({ value, onSearch, ...input }: SearchFieldProps) {
  const [text, setText] = useState(value);
  const latest = useRef({ value, onSearch });
  latest.current = { value, onSearch };
  // Texts handed to the page that it has not shown yet, oldest first.
  const handed = useRef<string[]>([]);
  const waiting = useRef<string | null>(null);
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  // The page's text reaches the field only when the page set it itself (a search cleared as a
  // hit opens); the page catching up with keys the field already shows changes nothing.
  useLayoutEffect(() => {
    const at = handed.current.indexOf(value);
    if (at >= 0) {
      handed.current.splice(0, at + 1);
      return;
    }
    handed.current = [];
    waiting.current = null;
    setText(value);
  }, [value]);

  const hand = () => {
    const next = waiting.current;
    waiting.current = null;
    if (next === null || !mounted.current) return;
    if (next !== latest.current.value) handed.current.push(next);
    startTransition(() => latest.current.onSearch(next));
  };

  return (
    <input
      {...input}
      value={text}
      onChange={(e) => {
        const next = e.target.value;
        setText(next);
        // Keys that come before the frame is drawn go to the page as one text.
        const scheduled = waiting.current !== null;
        waiting.current = next;
        if (!scheduled) afterNextPaint(hand);
      }}
    />
  );
});
