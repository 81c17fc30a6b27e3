// The theme popover under the gear: one option per theme and "Follow the desktop", the one in force marked,
// and the way to Preferences.
import { useSyncExternalStore } from 'react';
import type { ThemeSelection } from '../widgets/model/themeSelection';
import { FOLLOW_DESKTOP, themeById, themeForDesktop, THEMES } from '../widgets/model/themes';

/** Half the desktop's dark theme, half its light one. */
const FOLLOW_SWATCH = `linear-gradient(135deg, ${themeById(themeForDesktop('dark')).swatch} 50%, ${themeById(themeForDesktop('light')).swatch} 50%)`;

export function ThemePopover({ themes, openPreferences }: { themes: ThemeSelection; openPreferences: () => void }) {
  const { popover, marked, selectedId } = useSyncExternalStore(themes.subscribe, themes.getState);
  const following = selectedId === FOLLOW_DESKTOP;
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
        <button
          type="button"
          className={following ? 'theme-option active' : 'theme-option'}
          data-theme-id={FOLLOW_DESKTOP}
          onClick={() => {
            themes.select(FOLLOW_DESKTOP);
          }}
        >
          <span className="theme-swatch" style={{ background: FOLLOW_SWATCH }} />
          Follow the desktop
          {following && ' ✓'}
        </button>
        <button type="button" className="theme-preferences" onClick={openPreferences}>
          Preferences…
        </button>
      </div>
    </div>
  );
}
