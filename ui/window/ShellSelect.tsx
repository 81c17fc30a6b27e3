// The shell selector: a button showing the chosen shell and a list of the shells under it. The platform's
// own drop-down list is drawn by GTK outside the page and ignores the theme; this one takes its colours.
import { useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { createPortal } from 'react-dom';
import { choiceKey, opensChoices } from './model/choiceList';

export interface ShellChoice {
  key: string;
  label: string;
}

interface Place {
  top: number;
  left: number;
  minWidth: number;
}

export function ShellSelect({ choices, value, onChoose }: { choices: ShellChoice[]; value: string; onChoose: (key: string) => void }) {
  const button = useRef<HTMLButtonElement>(null);
  const list = useRef<HTMLDivElement>(null);
  const [place, setPlace] = useState<Place | null>(null);
  const [marked, setMarked] = useState(0);
  const chosen = choices.find((choice) => choice.key === value);

  const open = () => {
    const box = button.current?.getBoundingClientRect();
    if (box === undefined) return;
    setMarked(Math.max(0, choices.findIndex((choice) => choice.key === value)));
    setPlace({ top: box.bottom + 4, left: box.left, minWidth: box.width });
  };
  const close = () => {
    setPlace(null);
  };
  const choose = (index: number) => {
    const choice = choices[index];
    close();
    if (choice !== undefined && choice.key !== value) onChoose(choice.key);
  };

  useEffect(() => {
    if (place === null) return;
    const onPress = (event: PointerEvent) => {
      const target = event.target instanceof Node ? event.target : null;
      if (!button.current?.contains(target) && !list.current?.contains(target)) close();
    };
    const onResize = () => {
      close();
    };
    document.addEventListener('pointerdown', onPress, true);
    window.addEventListener('resize', onResize);
    return () => {
      document.removeEventListener('pointerdown', onPress, true);
      window.removeEventListener('resize', onResize);
    };
  }, [place]);

  const onKeyDown = (event: KeyboardEvent) => {
    if (place === null) {
      if (!opensChoices(event.key)) return;
      event.preventDefault();
      open();
      return;
    }
    const result = choiceKey(event.key, marked, choices.length);
    if (result === null) return;
    // The list takes its keys: Escape closes only the list, not an overlay behind it.
    if (result.kind !== 'close' || event.key === 'Escape') {
      event.preventDefault();
      event.stopPropagation();
    }
    if (result.kind === 'mark') setMarked(result.index);
    else if (result.kind === 'choose') choose(marked);
    else close();
  };

  return (
    <>
      <button
        ref={button}
        type="button"
        className="toolbar-field shell-select"
        title="Shell"
        aria-haspopup="listbox"
        aria-expanded={place !== null}
        onClick={() => {
          if (place === null) open();
          else close();
        }}
        onKeyDown={onKeyDown}
        onBlur={close}
      >
        {chosen?.label ?? ''}
      </button>
      {place !== null &&
        createPortal(
          <div
            ref={list}
            className="shell-menu"
            role="listbox"
            aria-label="Shell"
            style={{ top: place.top, left: place.left, minWidth: place.minWidth }}
            // The button keeps the focus (and its keys) while the list is used with the pointer.
            onMouseDown={(event) => {
              event.preventDefault();
            }}
          >
            {choices.map((choice, index) => (
              <div
                key={choice.key}
                className={['shell-menu-entry', index === marked && 'marked', choice.key === value && 'chosen'].filter(Boolean).join(' ')}
                role="option"
                aria-selected={choice.key === value}
                data-shell-key={choice.key}
                // Only a real move marks: a list opened under a resting pointer keeps the chosen entry marked.
                onPointerMove={(event) => {
                  if (event.movementX !== 0 || event.movementY !== 0) setMarked(index);
                }}
                onClick={() => {
                  choose(index);
                }}
              >
                {choice.label}
              </div>
            ))}
          </div>,
          document.body,
        )}
    </>
  );
}
