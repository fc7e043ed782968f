import { act, fireEvent, render, screen } from '@testing-library/react';
import { invoke } from '../bridge/core';
import { useAppStore } from '../app/appStore';
import { useSettingsStore } from '../app/settingsStore';
import { BroadcastModal } from './BroadcastModal';

vi.mock('../bridge/core', () => ({
  invoke: vi.fn(),
  listen: vi.fn(async () => () => {}),
  isDesktopHost: vi.fn(() => true),
  currentWindowLabel: vi.fn(() => 'main'),
}));

const invokeMock = vi.mocked(invoke);
let onClose: ReturnType<typeof vi.fn>;

function open(sessions: Record<number, string>) {
  useAppStore.setState({ activeWorkspaceId: 'ws-1', sessions, studioNodes: [], studioGroups: [] });
  return render(<BroadcastModal workspaceId="ws-1" workspaceName="api" workspaceColor="#9d7dd4" onClose={onClose} />);
}

beforeEach(() => {
  useSettingsStore.setState({ language: 'en' });
  invokeMock.mockReset();
  invokeMock.mockResolvedValue(null as never);
  onClose = vi.fn();
});

it('writes the text as typed with one carriage return to every terminal session of the workspace, then closes', async () => {
  open({ 0: 'pty-1', 1: 'pty-2', 2: 'browser-5-2', 3: 'pty-3', 4: 'kanban-5-4', 5: 'files-5-5' });
  // Browser, task-board and file cells are not counted and not written to.
  expect(screen.getByText('Send a command to all 3 active agents at once.')).toBeInTheDocument();
  const field = screen.getByPlaceholderText('Type a command or message...');
  expect(field).toHaveFocus();
  expect(screen.queryByText('Ctrl+Enter to send')).toBeNull();
  fireEvent.change(field, { target: { value: ' git status\nls ' } });
  expect(screen.getByText('Ctrl+Enter to send')).toBeInTheDocument();
  await act(async () => fireEvent.keyDown(field, { key: 'Enter', ctrlKey: true }));
  expect(invokeMock).toHaveBeenCalledExactlyOnceWith('write_pty_batch', {
    sessionIds: ['pty-1', 'pty-2', 'pty-3'],
    data: ' git status\nls \r',
  });
  expect(onClose).toHaveBeenCalledTimes(1);
});

it('closes after 3 s when the write does not answer', async () => {
  vi.useFakeTimers();
  try {
    invokeMock.mockReturnValue(new Promise(() => {}) as never);
    open({ 0: 'pty-1' });
    fireEvent.change(screen.getByRole('textbox'), { target: { value: 'y' } });
    fireEvent.click(screen.getByText('Send'));
    expect(screen.getByText('Sending...')).toBeInTheDocument();
    await act(async () => vi.advanceTimersByTimeAsync(3000));
    expect(onClose).toHaveBeenCalledTimes(1);
  } finally {
    vi.useRealTimers();
  }
});

it('blank text, or no session, sends nothing', () => {
  const { unmount } = open({ 0: 'pty-1' });
  fireEvent.change(screen.getByRole('textbox'), { target: { value: '  \n ' } });
  fireEvent.click(screen.getByText('Send'));
  unmount();
  open({});
  expect(screen.getByText('No active agents in this workspace.')).toBeInTheDocument();
  expect(screen.getByPlaceholderText('No active agents...')).toBeDisabled();
  expect(invokeMock).not.toHaveBeenCalled();
});

it('Escape and a press on the backdrop close without sending; Escape reaches nothing else', () => {
  const other = vi.fn();
  window.addEventListener('keydown', other);
  open({ 0: 'pty-1' });
  fireEvent.change(screen.getByRole('textbox'), { target: { value: 'y' } });
  fireEvent.keyDown(screen.getByRole('textbox'), { key: 'Escape' });
  expect(onClose).toHaveBeenCalledTimes(1);
  expect(other).not.toHaveBeenCalled();
  fireEvent.mouseDown(screen.getByRole('dialog'));
  expect(onClose).toHaveBeenCalledTimes(1);
  fireEvent.mouseDown(document.querySelector('[data-broadcast-modal]')!);
  expect(onClose).toHaveBeenCalledTimes(2);
  expect(invokeMock).not.toHaveBeenCalled();
  window.removeEventListener('keydown', other);
});
