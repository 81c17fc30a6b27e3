// Closing terminals whose shells run a program asks first, naming the programs: a tab, a tab set, all
// through one question. The host tells what each terminal runs in its foreground; a terminal at its prompt,
// or one the host cannot tell about, closes without a question.

export interface CloseQuestion {
  /** How many terminals would close. */
  readonly terminals: number;
  /** The programs still running, each named once, in tab order. */
  readonly programs: readonly string[];
}

export interface CloseGuardDeps {
  /** The preference "Ask before closing a running program". */
  enabled(): boolean;
  /** The program a terminal runs in its foreground; null at its prompt. */
  foreground(tabId: string): Promise<string | null>;
  log(message: string, detail: unknown): void;
}

/** The dialog's title and text for a question. */
export function closeQuestionText({ terminals, programs }: CloseQuestion): { title: string; text: string } {
  const names = programs.map((program) => `“${program}”`).join(', ');
  const one = programs.length === 1;
  return {
    title: terminals === 1 ? 'Close this terminal?' : `Close ${String(terminals)} terminals?`,
    text: `${names} ${one ? 'is' : 'are'} still running. Closing ends ${one ? 'it' : 'them'}.`,
  };
}

export class CloseGuard {
  private question: CloseQuestion | null = null;
  private answer: ((close: boolean) => void) | null = null;
  private readonly listeners = new Set<() => void>();

  constructor(private readonly deps: CloseGuardDeps) {}

  readonly getState = (): CloseQuestion | null => this.question;

  readonly subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  /** Whether a question can be shown: its dialog is there (not while the interface shows its error screen). */
  readonly canAsk = (): boolean => this.listeners.size > 0;

  /** Whether these terminals may close: at once when none runs a program, else the user's answer. */
  async mayClose(tabIds: readonly string[]): Promise<boolean> {
    if (tabIds.length === 0 || !this.deps.enabled()) return true;
    const running = await Promise.all(
      tabIds.map((id) =>
        this.deps.foreground(id).catch((error: unknown) => {
          this.deps.log('the program of a terminal could not be told', error);
          return null;
        }),
      ),
    );
    const programs = [...new Set(running.filter((program): program is string => program !== null))];
    if (programs.length === 0) return true;
    // A second question replaces the first, which counts as cancelled.
    this.answer?.(false);
    return new Promise<boolean>((resolve) => {
      this.answer = resolve;
      this.set({ terminals: tabIds.length, programs });
    });
  }

  confirm(): void {
    this.settle(true);
  }

  cancel(): void {
    this.settle(false);
  }

  private settle(close: boolean): void {
    const answer = this.answer;
    if (answer === null) return;
    this.answer = null;
    this.set(null);
    answer(close);
  }

  private set(question: CloseQuestion | null): void {
    this.question = question;
    for (const listener of [...this.listeners]) listener();
  }
}
