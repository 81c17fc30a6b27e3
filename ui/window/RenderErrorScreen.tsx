// Around the whole interface: when drawing any part of it fails, the window shows this screen, in fixed
// colours, until the user reloads the page or (inside the host) closes the window.
import './renderError.css';
import { Component, type ErrorInfo, type ReactNode } from 'react';
import { hostWindow, inHost } from '../host/host';

interface Props {
  children: ReactNode;
}

interface State {
  error: { message: string } | null;
}

/** The error's message, or the error itself as text when it has none. */
export function renderErrorText(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (typeof error === 'object' && error !== null && 'message' in error && typeof error.message === 'string') {
    return error.message;
  }
  try {
    return String(error);
  } catch {
    return 'unknown error';
  }
}

export class RenderErrorScreen extends Component<Props, State> {
  override state: State = { error: null };

  static getDerivedStateFromError(error: unknown): State {
    return { error: { message: renderErrorText(error) } };
  }

  override componentDidCatch(error: unknown, info: ErrorInfo): void {
    console.error('render crash', error, info.componentStack);
  }

  override render(): ReactNode {
    const { error } = this.state;
    if (error === null) return this.props.children;
    return (
      <div className="render-error" role="alert">
        <div className="render-error-title">Kavro Terminal hit a render error</div>
        <div className="render-error-message">{error.message}</div>
        <div className="render-error-buttons">
          <button
            type="button"
            className="render-error-reload"
            onClick={() => {
              window.location.reload();
            }}
          >
            Reload
          </button>
          {inHost() && (
            <button
              type="button"
              className="render-error-close"
              onClick={() => {
                void hostWindow.close().catch(() => undefined);
              }}
            >
              Close
            </button>
          )}
        </div>
      </div>
    );
  }
}
