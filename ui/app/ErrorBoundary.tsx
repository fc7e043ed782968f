// Keeps a failure inside the part of the window that failed: a screen or a cell that throws
// while drawing shows a short note in its own place, and the title bar, the status bar and the
// other cells stay usable.
import { Component, type ErrorInfo, type ReactNode } from 'react';
import { useTranslation } from '../i18n';

interface Props {
  /** What failed, for the note and the console. */
  kind: 'screen' | 'cell';
  /** A change of this value clears the failure and draws the content again. */
  resetKey?: unknown;
  /** Draws the note; by default a plain one with a retry button. */
  fallback?: (note: ReactNode) => ReactNode;
  children: ReactNode;
}

interface State {
  error: Error | null;
  resetKey: unknown;
}

function FailureNote({ kind, onRetry }: { kind: Props['kind']; onRetry: () => void }) {
  const { t } = useTranslation();
  return (
    <div
      role="alert"
      data-error-boundary={kind}
      style={{ height: '100%', display: 'flex', flexDirection: 'column', alignItems: 'center', justifyContent: 'center', gap: 10, padding: 12, color: 'var(--text-muted)', textAlign: 'center' }}
    >
      <span>{t(kind === 'screen' ? 'app.error.screen' : 'app.error.cell')}</span>
      <button
        type="button"
        onClick={onRetry}
        style={{ height: 26, padding: '0 12px', borderRadius: 6, border: '1px solid var(--border)', background: 'var(--bg-elevated)', color: 'var(--text-primary)', font: 'inherit', cursor: 'pointer' }}
      >
        {t('app.error.retry')}
      </button>
    </div>
  );
}

export class ErrorBoundary extends Component<Props, State> {
  state: State = { error: null, resetKey: this.props.resetKey };

  static getDerivedStateFromError(error: Error): Partial<State> {
    return { error };
  }

  static getDerivedStateFromProps(props: Props, state: State): Partial<State> | null {
    return Object.is(props.resetKey, state.resetKey) ? null : { error: null, resetKey: props.resetKey };
  }

  componentDidCatch(error: Error, info: ErrorInfo): void {
    console.error(`[${this.props.kind}] failed to draw`, error, info.componentStack);
  }

  render(): ReactNode {
    if (!this.state.error) return this.props.children;
    const note = <FailureNote kind={this.props.kind} onRetry={() => this.setState({ error: null })} />;
    return this.props.fallback ? this.props.fallback(note) : note;
  }
}
