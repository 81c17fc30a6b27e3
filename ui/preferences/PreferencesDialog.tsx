// The preferences dialog: every control labelled, grouped in sections; each change is checked, applied to
// every terminal and stored at once (preferences/model/preferenceStore.ts). A value a field refuses shows
// its rule beside it and changes nothing.
import './preferences.css';
import { useId, useState, useSyncExternalStore, type ReactNode } from 'react';
import { ChoiceSelect } from '../widgets/ChoiceSelect';
import { DialogFrame } from '../widgets/DialogFrame';
import type { ThemeSelection } from '../widgets/model/themeSelection';
import { FOLLOW_DESKTOP, isThemeId, THEMES, type ThemeId } from '../widgets/model/themes';
import type { Flag } from '../window/model/flag';
import {
  MAX_LINE_HEIGHT,
  MAX_SCROLLBACK_LINES,
  MIN_LINE_HEIGHT,
  MIN_SCROLLBACK_LINES,
  formatMegabytes,
  scrollbackBytes,
  type BellStyle,
  type CursorShape,
  type Preferences,
} from './model/preferences';
import { KeyBindingsSection } from './KeyBindingsSection';
import type { DesktopSettings } from './model/desktopSettings';
import type { InstalledFonts } from './model/installedFonts';
import type { PreferenceStore } from './model/preferenceStore';
import type { ShellStore } from '../terminal/model/shellStore';

/** The width the cost beside "Scrollback lines" is given for: a common terminal width. */
const COST_COLUMNS = 120;

export interface PreferencesDialogProps {
  open: Flag;
  shells: ShellStore;
  preferences: PreferenceStore;
  fonts: InstalledFonts;
  themes: ThemeSelection;
  desktop: DesktopSettings;
}

export function PreferencesDialog({ open, shells, preferences, fonts, themes, desktop }: PreferencesDialogProps) {
  const shown = useSyncExternalStore(open.subscribe, open.get);
  if (!shown) return null;
  const close = () => {
    open.set(false);
  };
  return (
    <DialogFrame title="Preferences" label="Preferences" onOutsideClick={close}>
      {/* Focused at once: the dialog takes the keyboard from the terminal, so Escape and Tab act in it. */}
      <button type="button" className="preferences-close" aria-label="Close" autoFocus onClick={close}>
        ×
      </button>
      <PreferenceSections shells={shells} preferences={preferences} fonts={fonts} themes={themes} desktop={desktop} />
    </DialogFrame>
  );
}

function PreferenceSections({ shells, preferences, fonts, themes, desktop }: Omit<PreferencesDialogProps, 'open'>) {
  const desktopLook = useSyncExternalStore(desktop.subscribe, desktop.get);
  const shellState = useSyncExternalStore(shells.subscribe, shells.getState);
  const current = useSyncExternalStore(preferences.subscribe, preferences.get);
  const installed = useSyncExternalStore(fonts.subscribe, fonts.get);
  const familyList = useId();
  const { selectedId } = useSyncExternalStore(themes.subscribe, themes.getState);
  const set = <K extends keyof Preferences>(field: K, value: Preferences[K]) => preferences.set(field, value);
  return (
    <div className="preferences-body">
      <Section title="Text">
        <TextField
          label="Font family"
          value={current.fontFamily ?? ''}
          placeholder={installed.desktop === null ? "The desktop's monospace font" : `The desktop's: ${installed.desktop}`}
          suggestions={familyList}
          note={current.fontFamily !== null && !fonts.has(current.fontFamily) ? "Not installed: the desktop's monospace font is shown." : undefined}
          rule="A family name, without control characters."
          onCommit={(text) => set('fontFamily', text.trim() === '' ? null : text.trim())}
        />
        <datalist id={familyList}>
          {installed.families.map((family) => (
            <option key={family} value={family} />
          ))}
        </datalist>
        <NumberField
          label="Line height"
          value={current.lineHeight}
          step={0.05}
          rule={`A number from ${String(MIN_LINE_HEIGHT)} to ${String(MAX_LINE_HEIGHT)}.`}
          onCommit={(value) => set('lineHeight', value)}
        />
      </Section>
      <Section title="Cursor">
        <Choice<CursorShape>
          label="Cursor shape"
          value={current.cursorShape}
          options={[
            ['block', 'Block'],
            ['bar', 'Bar'],
            ['underline', 'Underline'],
          ]}
          onChoose={(shape) => set('cursorShape', shape)}
        />
        <Toggle label="Cursor blinks" checked={current.cursorBlink ?? desktopLook.cursorBlink} onToggle={(on) => set('cursorBlink', on)} />
      </Section>
      <Section title="Scrolling">
        <NumberField
          label="Scrollback lines"
          value={current.scrollbackLines}
          step={1000}
          rule={`A whole number from ${MIN_SCROLLBACK_LINES.toLocaleString('en')} to ${MAX_SCROLLBACK_LINES.toLocaleString('en')}.`}
          onCommit={(value) => set('scrollbackLines', value)}
          note={`Up to ${formatMegabytes(scrollbackBytes(current.scrollbackLines, COST_COLUMNS))} per terminal at ${String(COST_COLUMNS)} columns (${formatMegabytes(scrollbackBytes(MAX_SCROLLBACK_LINES, COST_COLUMNS))} at ${MAX_SCROLLBACK_LINES.toLocaleString('en')} lines)`}
        />
      </Section>
      <Section title="Selection">
        <TextField
          label="Word characters"
          value={current.wordCharacters}
          rule="Punctuation only: letters, digits and spaces always count as they are."
          onCommit={(text) => set('wordCharacters', text)}
        />
        <Toggle label="Copy on select" checked={current.copyOnSelect} onToggle={(on) => set('copyOnSelect', on)} />
        <Toggle label="Paste on middle click" checked={current.pasteOnMiddleClick} onToggle={(on) => set('pasteOnMiddleClick', on)} />
      </Section>
      <Section title="Bell">
        <Choice<BellStyle>
          label="Bell"
          value={current.bell}
          options={[
            ['visual', 'Visual'],
            ['sound', 'Sound (the desktop\'s)'],
            ['none', 'None'],
          ]}
          onChoose={(style) => set('bell', style)}
        />
      </Section>
      <Section title="Behaviour">
        <Choice<string>
          label="Default shell"
          value={current.defaultShell ?? ''}
          options={[['', 'The login shell'] as const, ...shellState.profiles.map((profile) => [profile.key, profile.label] as const)]}
          onChoose={(key) => set('defaultShell', key === '' ? null : key)}
        />
        <Toggle
          label="Ask before closing a running program"
          checked={current.askBeforeClosing}
          onToggle={(on) => set('askBeforeClosing', on)}
        />
        {/* A running shell keeps what it started with: its start-up files cannot be read again. */}
        <Toggle
          label="Shell integration"
          checked={current.shellIntegration}
          note="Applies to new terminals"
          onToggle={(on) => set('shellIntegration', on)}
        />
      </Section>
      <Section title="Appearance">
        <Choice<ThemeId | typeof FOLLOW_DESKTOP | ''>
          label="Theme"
          value={selectedId === FOLLOW_DESKTOP || isThemeId(selectedId) ? selectedId : ''}
          options={[...THEMES.map((theme) => [theme.id, theme.name] as const), [FOLLOW_DESKTOP, 'Follow the desktop'] as const]}
          onChoose={(id) => {
            if (id !== '') themes.select(id);
          }}
        />
      </Section>
      <Section title="Keys">
        <KeyBindingsSection preferences={preferences} />
      </Section>
    </div>
  );
}

function Section({ title, children }: { title: string; children: ReactNode }) {
  return (
    <section className="preferences-section">
      <div className="overlay-heading">{title}</div>
      {children}
    </section>
  );
}

function Row({ label, id, children, error, note }: { label: string; id: string; children: ReactNode; error?: string | null; note?: string }) {
  return (
    <div className="preferences-row">
      <label htmlFor={id}>{label}</label>
      <div className="preferences-control">
        {children}
        {note !== undefined && <div className="preferences-note">{note}</div>}
        {error != null && (
          <div className="preferences-error" role="alert">
            {error}
          </div>
        )}
      </div>
    </div>
  );
}

/**
 * A field typed into: the value is taken when it is valid (at each keystroke), else its rule shows until
 * it is; leaving the field shows the value in force again.
 */
function useDraft(value: string) {
  const [draft, setDraft] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  return {
    text: draft ?? value,
    error,
    change: (text: string, accepted: boolean, rule: string) => {
      setDraft(text);
      setError(accepted ? null : rule);
    },
    leave: () => {
      setDraft(null);
      setError(null);
    },
  };
}

function TextField(props: {
  label: string;
  value: string;
  rule: string;
  placeholder?: string;
  /** The id of a list of values to offer, filtered as the user types. */
  suggestions?: string;
  note?: string;
  onCommit: (text: string) => boolean;
}) {
  const id = useId();
  const draft = useDraft(props.value);
  return (
    <Row label={props.label} id={id} error={draft.error} note={props.note}>
      <input
        id={id}
        className="text-field"
        type="text"
        list={props.suggestions}
        spellCheck={false}
        value={draft.text}
        placeholder={props.placeholder}
        aria-invalid={draft.error !== null}
        onChange={(event) => {
          draft.change(event.target.value, props.onCommit(event.target.value), props.rule);
        }}
        onBlur={draft.leave}
      />
    </Row>
  );
}

function NumberField(props: { label: string; value: number; step: number; rule: string; note?: string; onCommit: (value: number) => boolean }) {
  const id = useId();
  const draft = useDraft(String(props.value));
  return (
    <Row label={props.label} id={id} error={draft.error} note={props.note}>
      <input
        id={id}
        className="text-field"
        type="number"
        step={props.step}
        value={draft.text}
        aria-invalid={draft.error !== null}
        onChange={(event) => {
          const text = event.target.value;
          draft.change(text, text.trim() !== '' && props.onCommit(Number(text)), props.rule);
        }}
        onBlur={draft.leave}
      />
    </Row>
  );
}

function Choice<T extends string>(props: { label: string; value: T; options: readonly (readonly [T, string])[]; onChoose: (value: T) => void }) {
  const id = useId();
  return (
    <Row label={props.label} id={id}>
      <ChoiceSelect<T>
        id={id}
        listLabel={props.label}
        value={props.value}
        choices={props.options.map(([key, label]) => ({ key, label }))}
        className="text-field"
        entryData={(key) => ({ 'data-value': key })}
        onChoose={props.onChoose}
      />
    </Row>
  );
}

function Toggle({ label, checked, note, onToggle }: { label: string; checked: boolean; note?: string; onToggle: (on: boolean) => void }) {
  const id = useId();
  return (
    <Row label={label} id={id} note={note}>
      <input
        id={id}
        type="checkbox"
        checked={checked}
        onChange={(event) => {
          onToggle(event.target.checked);
        }}
      />
    </Row>
  );
}
