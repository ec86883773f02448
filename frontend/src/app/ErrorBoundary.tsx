import { Component, type ErrorInfo, type ReactNode } from "react";
import { getCrashFeedbackForm } from "./crashFeedback";

interface Props {
  children: ReactNode;
  /** Reloads the page; replaceable for tests. */
  onReload?: () => void;
}

interface State {
  error: unknown;
  hasError: boolean;
  componentStack: string | null;
  feedbackOpen: boolean;
}

function errorText(error: unknown): string {
  if (error instanceof Error) return error.toString();
  try {
    return String(error);
  } catch {
    return "Unknown error";
  }
}

function errorMessage(error: unknown): string {
  return error instanceof Error ? error.message : errorText(error);
}

export class ErrorBoundary extends Component<Props, State> {
  state: State = { error: null, hasError: false, componentStack: null, feedbackOpen: false };

  static getDerivedStateFromError(error: unknown): Partial<State> {
    return { error, hasError: true };
  }

  componentDidCatch(error: unknown, info: ErrorInfo): void {
    console.error("ErrorBoundary caught an error:", error, info);
    this.setState({ componentStack: info.componentStack ?? null });
  }

  private reload = () => {
    if (this.props.onReload) this.props.onReload();
    else window.location.reload();
  };

  render() {
    if (!this.state.hasError) return this.props.children;
    const FeedbackForm = getCrashFeedbackForm();
    const { error, componentStack, feedbackOpen } = this.state;
    return (
      <div
        role="alert"
        data-testid="error-boundary"
        className="fixed inset-0 flex items-center justify-center overflow-auto bg-canvas p-6 text-text-primary"
      >
        <div className="w-full max-w-2xl rounded-lg border border-border bg-surface p-6 shadow-lg">
          <h1 className="mb-2 font-display text-2xl font-semibold">Application Error</h1>
          <p className="mb-4 text-sm text-text-secondary">
            Quenza encountered an error and cannot continue. Please restart the application.
          </p>
          <div className="mb-3 rounded-md bg-canvas p-3">
            <h2 className="mb-1 text-xs font-semibold uppercase">Error Details:</h2>
            <pre className="overflow-auto whitespace-pre-wrap break-words font-mono text-xs" data-testid="error-details">
              {errorText(error)}
            </pre>
          </div>
          {componentStack ? (
            <div className="mb-3 rounded-md bg-canvas p-3">
              <h2 className="mb-1 text-xs font-semibold uppercase">Component Stack:</h2>
              <pre className="max-h-48 overflow-auto whitespace-pre-wrap font-mono text-xs" data-testid="error-component-stack">
                {componentStack}
              </pre>
            </div>
          ) : null}
          <div className="flex items-center gap-3">
            <button type="button" className="btn btn-primary btn-md" onClick={this.reload}>
              Reload Application
            </button>
            <button
              type="button"
              className="btn btn-ghost btn-md"
              disabled={!FeedbackForm}
              onClick={() => this.setState({ feedbackOpen: true })}
            >
              Report this problem
            </button>
          </div>
        </div>
        {FeedbackForm && feedbackOpen ? (
          <FeedbackForm
            prefill={{ category: "bug", message: errorMessage(error) }}
            onClose={() => this.setState({ feedbackOpen: false })}
          />
        ) : null}
      </div>
    );
  }
}
