// The selected theme: applied once at start and after every change, with the popover's open state and
// position. The selected id may name no theme (a value from elsewhere in the store): it is then shown as
// the default theme, marks no option, and is stored back unchanged until the user picks one.
import {
  colourSchemeOf,
  FOLLOW_DESKTOP,
  isThemeId,
  themeById,
  themeForDesktop,
  type DesktopColourScheme,
  type Theme,
  type ThemeId,
} from './themes';
import type { TerminalPalette } from '../../terminal/model/options';

export interface ThemeTargets {
  /** Sets the interface colour variables, in order, and the web view's colour scheme. */
  paint(vars: Theme['vars'], scheme: 'light' | 'dark'): void;
  setTerminalPalette(palette: TerminalPalette): void;
  store(id: string): void;
}

export interface PopoverPosition {
  top: number;
  right: number;
}

export interface ThemeState {
  /** The id as selected (or stored); may name no theme. */
  readonly selectedId: string;
  /** The theme shown for it (for the desktop's preference, the theme that preference stands for). */
  readonly theme: Theme;
  /** The option that carries the check mark: none for an id that names no theme. */
  readonly marked: ThemeId | null;
  readonly popover: PopoverPosition | null;
}

export interface Box {
  bottom: number;
  right: number;
}

/** Under the gear: 6 pixels below it, right edges aligned; a fixed place when its box cannot be read. */
export function popoverPosition(button: Box | null, windowWidth: number): PopoverPosition {
  if (button === null || !Number.isFinite(button.bottom) || !Number.isFinite(button.right)) {
    return { top: 46, right: windowWidth - 150 };
  }
  return { top: button.bottom + 6, right: windowWidth - button.right };
}

export class ThemeSelection {
  private state: ThemeState;
  private readonly listeners = new Set<() => void>();
  constructor(
    private readonly targets: ThemeTargets,
    startId: string,
    private desktop: DesktopColourScheme = null,
  ) {
    this.state = this.stateFor(startId, null);
    this.apply();
  }

  readonly getState = (): ThemeState => this.state;

  readonly subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  /** Choosing an option: the theme applies (unless it is the one shown) and the popover closes. */
  select(id: ThemeId | typeof FOLLOW_DESKTOP): void {
    if (id === this.state.selectedId) {
      this.closePopover();
      return;
    }
    this.state = this.stateFor(id, null);
    this.apply();
    this.changed();
  }

  /** The desktop's preference, as the host reads it now; shown at once while the selection follows it. */
  setDesktopScheme(scheme: DesktopColourScheme): void {
    if (scheme === this.desktop) return;
    this.desktop = scheme;
    if (this.state.selectedId !== FOLLOW_DESKTOP) return;
    const next = this.stateFor(FOLLOW_DESKTOP, this.state.popover);
    if (next.theme.id === this.state.theme.id) return;
    this.state = next;
    this.apply();
    this.changed();
  }

  /** The gear: opens the popover at the position taken now from the button's box, or closes it. */
  togglePopover(button: Box | null, windowWidth: number): void {
    if (this.state.popover !== null) this.closePopover();
    else this.update({ popover: popoverPosition(button, windowWidth) });
  }

  closePopover(): void {
    if (this.state.popover !== null) this.update({ popover: null });
  }

  private apply(): void {
    const { selectedId, theme } = this.state;
    this.targets.paint(theme.vars, colourSchemeOf(theme.id));
    this.targets.setTerminalPalette({ ...theme.terminalPalette });
    this.targets.store(selectedId);
  }

  private stateFor(id: string, popover: PopoverPosition | null): ThemeState {
    const shown = id === FOLLOW_DESKTOP ? themeForDesktop(this.desktop) : id;
    return { selectedId: id, theme: themeById(shown), marked: isThemeId(id) ? id : null, popover };
  }

  private update(change: Partial<ThemeState>): void {
    this.state = { ...this.state, ...change };
    this.changed();
  }

  private changed(): void {
    for (const listener of [...this.listeners]) listener();
  }
}
