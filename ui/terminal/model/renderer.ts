// The accelerated renderer's life in one terminal: created on demand, and given up for the terminal's
// default renderer when it cannot be created or loses its drawing context. Plain logic: the addon, how it
// is obtained and how it is loaded into the terminal are handed in.

export interface AcceleratedAddon {
  onContextLoss(listener: () => void): { dispose(): void };
  dispose(): void;
}

export interface AcceleratedRendererDeps<A extends AcceleratedAddon> {
  /** Obtains a new addon (the code may still have to be fetched); rejects or throws when it cannot. */
  create(): Promise<A>;
  /** Puts the addon into the terminal; throws when the platform cannot draw with it. */
  load(addon: A): void;
  /** Told each time the terminal changes renderer. */
  changed?(accelerated: boolean): void;
}

export interface AcceleratedRenderer {
  /** Whether the terminal draws with the accelerated renderer now. */
  active(): boolean;
  /** Settles once the attempt to create the renderer has ended, either way. */
  readonly ready: Promise<void>;
  /** Back to the default renderer for good. */
  dispose(): void;
}

function quietly(action: () => void): void {
  try {
    action();
  } catch {
    // The default renderer is in place whatever the addon's teardown managed.
  }
}

export function startAcceleratedRenderer<A extends AcceleratedAddon>(deps: AcceleratedRendererDeps<A>): AcceleratedRenderer {
  let addon: A | null = null;
  let loss: { dispose(): void } | null = null;
  let ended = false;

  function drop(): void {
    const current = addon;
    addon = null;
    loss?.dispose();
    loss = null;
    if (current === null) return;
    quietly(() => current.dispose());
    deps.changed?.(false);
  }

  async function begin(): Promise<void> {
    let created: A;
    try {
      created = await deps.create();
    } catch {
      return;
    }
    // The terminal went away while the code was being fetched.
    if (ended) {
      quietly(() => created.dispose());
      return;
    }
    try {
      deps.load(created);
    } catch {
      quietly(() => created.dispose());
      return;
    }
    addon = created;
    loss = created.onContextLoss(() => drop());
    deps.changed?.(true);
  }

  const ready = begin();
  return {
    active: () => addon !== null,
    ready,
    dispose: () => {
      ended = true;
      drop();
    },
  };
}
