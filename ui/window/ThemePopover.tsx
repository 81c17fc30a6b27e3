// The theme popover under the gear: one option per theme, the active one marked.
import { useSyncExternalStore } from 'react';
import type { ThemeSelection } from '../widgets/model/themeSelection';
import { THEMES } from '../widgets/model/themes';

export function ThemePopover({ themes }: { themes: ThemeSelection }) {
  const { popover, marked } = useSyncExternalStore(themes.subscribe, themes.getState);
  if (popover === null) return null;
  return (
    <div
      className="dialog-overlay theme-overlay"
      onClick={() => {
        themes.closePopover();
      }}
    >
      <div
        className="theme-popover"
        role="dialog"
        aria-label="Themes"
        style={{ top: popover.top, right: popover.right }}
        onClick={(event) => {
          event.stopPropagation();
        }}
      >
        <div className="overlay-heading">Theme</div>
        {THEMES.map((theme) => (
          <button
            key={theme.id}
            type="button"
            className={theme.id === marked ? 'theme-option active' : 'theme-option'}
            data-theme-id={theme.id}
            onClick={() => {
              themes.select(theme.id);
            }}
          >
            <span className="theme-swatch" style={{ background: theme.swatch }} />
            {theme.name}
            {theme.id === marked && ' ✓'}
          </button>
        ))}
      </div>
    </div>
  );
}
