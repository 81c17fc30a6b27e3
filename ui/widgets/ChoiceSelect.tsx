// A button showing the chosen entry and a list of the choices under it. The platform's own drop-down list is
// drawn by GTK outside the page and ignores the theme; this one takes its colours. Keys as in the platform's
// lists (model/choiceList.ts); the button keeps the focus while the list is open.
import './choiceSelect.css';
import { useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { createPortal } from 'react-dom';
import { choiceKey, opensChoices } from './model/choiceList';

export interface Choice<K extends string = string> {
  key: K;
  label: string;
}

export interface ChoiceSelectProps<K extends string> {
  choices: readonly Choice<K>[];
  value: K;
  onChoose: (key: K) => void;
  /** Names the list for assistive technology and tests. */
  listLabel: string;
  /** The button's id, for a label of its own. */
  id?: string;
  /** Added to the button's class and to the list's. */
  className?: string;
  menuClassName?: string;
  title?: string;
  /** Test hooks on each entry. */
  entryData?: (key: K) => Record<`data-${string}`, string>;
}

interface Place {
  top?: number;
  bottom?: number;
  left: number;
  minWidth: number;
  maxHeight: number;
}

/** Where the list goes: under the button, or above it when there is more room there. */
function placeFor(box: DOMRect, windowHeight: number): Place {
  const below = windowHeight - box.bottom - 8;
  const above = box.top - 8;
  const common = { left: box.left, minWidth: box.width };
  if (below >= 160 || below >= above) return { ...common, top: box.bottom + 4, maxHeight: below };
  return { ...common, bottom: windowHeight - box.top + 4, maxHeight: above };
}

export function ChoiceSelect<K extends string>(props: ChoiceSelectProps<K>) {
  const { choices, value, onChoose } = props;
  const button = useRef<HTMLButtonElement>(null);
  const list = useRef<HTMLDivElement>(null);
  const [place, setPlace] = useState<Place | null>(null);
  const [marked, setMarked] = useState(0);
  const chosen = choices.find((choice) => choice.key === value);

  const open = () => {
    const box = button.current?.getBoundingClientRect();
    if (box === undefined) return;
    setMarked(Math.max(0, choices.findIndex((choice) => choice.key === value)));
    setPlace(placeFor(box, window.innerHeight));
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
    // The list is placed once, under the button: when the button moves, the list goes.
    const onMove = (event: Event) => {
      if (event.type === 'scroll' && list.current?.contains(event.target instanceof Node ? event.target : null)) return;
      close();
    };
    document.addEventListener('pointerdown', onPress, true);
    document.addEventListener('scroll', onMove, true);
    window.addEventListener('resize', onMove);
    return () => {
      document.removeEventListener('pointerdown', onPress, true);
      document.removeEventListener('scroll', onMove, true);
      window.removeEventListener('resize', onMove);
    };
  }, [place]);

  useEffect(() => {
    if (place !== null) list.current?.querySelector('.marked')?.scrollIntoView({ block: 'nearest' });
  }, [place, marked]);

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
        id={props.id}
        type="button"
        className={['choice-select', props.className].filter(Boolean).join(' ')}
        title={props.title}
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
            className={['choice-menu', props.menuClassName].filter(Boolean).join(' ')}
            role="listbox"
            aria-label={props.listLabel}
            style={{ top: place.top, bottom: place.bottom, left: place.left, minWidth: place.minWidth, maxHeight: place.maxHeight }}
            // The button keeps the focus (and its keys) while the list is used with the pointer.
            onMouseDown={(event) => {
              event.preventDefault();
            }}
          >
            {choices.map((choice, index) => (
              <div
                key={choice.key}
                className={['choice-menu-entry', index === marked && 'marked', choice.key === value && 'chosen'].filter(Boolean).join(' ')}
                role="option"
                aria-selected={choice.key === value}
                {...props.entryData?.(choice.key)}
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
