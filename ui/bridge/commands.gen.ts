// Generated from config/commands.json by tools/gen-command-types.mjs. Do not edit.

/** The argument object of every application command, keyed by command name. */
export interface CommandArgs {
  get_app_version: Record<string, never>;
  is_app_foreground: Record<string, never>;
  start_sysmon: { intervalMs: number };
  stop_sysmon: Record<string, never>;
  check_for_update: Record<string, never>;
  install_update: Record<string, never>;
  create_pty: { shell?: string | null; cwd?: string | null; rows: number; cols: number };
  write_pty: { sessionId: string; data: string };
  write_pty_batch: { sessionIds: string[]; data: string };
  resize_pty: { sessionId: string; rows: number; cols: number };
  close_pty: { sessionId: string };
  ack_pty_output: { sessionIds: string[]; chars: number[] };
  set_shown_sessions: { sessionIds: string[] };
  close_all_ptys: Record<string, never>;
  list_shells: Record<string, never>;
  launch_agent: { agentCommand: string; cwd?: string | null; rows: number; cols: number; startupDelayMs?: number | null };
  save_session_buffer: { sessionId: string; data: string };
  load_session_buffer: { sessionId: string };
  cleanup_session_buffers: { maxAgeDays: number };
  scan_agent_conversations: { agentId: string; workingDirectory: string };
  save_conversation_registry: { data: string };
  load_conversation_registry: Record<string, never>;
  get_claude_usage: Record<string, never>;
  get_codex_usage: Record<string, never>;
  install_skill: { skillId: string; target: string };
  skill_status: { skillId: string; target: string };
  explorer_list_dir: { root: string; rel: string };
  explorer_read_file: { root: string; rel: string };
  explorer_write_file: { root: string; rel: string; content: string; expectedMtimeMs?: number | null };
  explorer_stat: { root: string; rel: string };
  explorer_create_file: { root: string; rel: string };
  explorer_create_dir: { root: string; rel: string };
  explorer_rename: { root: string; rel: string; newName: string };
  explorer_delete: { root: string; rel: string };
  explorer_duplicate: { root: string; rel: string };
  explorer_watch_start: { root: string };
  explorer_watch_stop: { root: string };
  file_watch_start: { path: string };
  file_watch_stop: { path: string };
  keep_unsaved_text: { wsId: string; root: string; rel: string; content: string; diskMtimeMs?: number | null; seq: number };
  drop_unsaved_text: { wsId: string; root: string; rel: string; seq: number };
  unsaved_texts: Record<string, never>;
  unsaved_seq_base: Record<string, never>;
  unsaved_files: Record<string, never>;
  hand_over_unsaved_texts: { wsId: string; label: string };
  read_text_file: { path: string };
  write_temp_file: { content: string; filename: string };
  write_project_file: { path: string; content: string };
  save_to_downloads: { filename: string; content: string };
  save_binary_to_downloads: { filename: string; data: number[] };
  vault_list: Record<string, never>;
  vault_add: { name: string; env: string; value: string; inject: boolean };
  vault_update: { id: string; inject?: boolean | null; value?: string | null; name?: string | null; env?: string | null };
  vault_delete: { id: string };
  vault_copy_secret: { id: string };
  vault_security_status: Record<string, never>;
  vault_set_pin: { pin: string };
  vault_verify_pin: { pin: string };
  vault_change_pin: { current: string; new: string };
  vault_disable_pin: { pin: string };
  vault_lock: Record<string, never>;
  vault_reset: Record<string, never>;
  create_browser_webview: { id: string; url: string; x: number; y: number; w: number; h: number };
  navigate_browser_webview: { id: string; url: string };
  go_back_browser_webview: { id: string };
  go_forward_browser_webview: { id: string };
  update_browser_webview_bounds: { id: string; x: number; y: number; w: number; h: number };
  set_browser_volume: { idPrefix: string; level: number };
  close_browser_webview: { id: string };
  close_all_browser_webviews: Record<string, never>;
  answer_browser_download: { id: number; save: boolean };
  cancel_browser_download: { id: number };
  capture_screen_region: { x: number; y: number; w: number; h: number };
  copy_image_to_clipboard: { png: number[] };
  forge_probe_key: { apiKey: string };
  forge_list_models: { apiKey: string; outputModality?: string | null };
  forge_list_video_models: { apiKey: string };
  forge_generate_image: { apiKey: string; model: string; prompt: string; inputImages: string[]; aspectRatio?: string | null; imageSize?: string | null; outDir: string };
  forge_generate_tts: { apiKey: string; model: string; input: string; voice?: string | null; outDir: string };
  forge_generate_music: { apiKey: string; model: string; prompt: string; outDir: string };
  forge_submit_video: { apiKey: string; model: string; prompt: string; frameImagePaths: string[]; frameTypes: string[]; duration?: number | null; resolution?: string | null; aspectRatio?: string | null; generateAudio?: boolean | null; seed?: number | null };
  forge_poll_video: { apiKey: string; jobId: string };
  forge_download_video: { apiKey: string; jobId: string; index: number; outDir: string };
  forge_resolve_dir: { outDir: string };
  forge_take_agent_request: { dirs: string[] };
  media_save_state: { data: string };
  media_load_state: Record<string, never>;
  save_pinned_studio: { wsId: string; data: string };
  load_pinned_studio: { wsId: string };
  delete_pinned_studio: { wsId: string };
  copy_studio_media: { wsId: string; sourcePath: string };
  studio_media_dir_path: { wsId: string };
}

export type CommandName = keyof CommandArgs;

/** Every command name, in table order. */
export const COMMAND_NAMES: readonly CommandName[] = [
  'get_app_version',
  'is_app_foreground',
  'start_sysmon',
  'stop_sysmon',
  'check_for_update',
  'install_update',
  'create_pty',
  'write_pty',
  'write_pty_batch',
  'resize_pty',
  'close_pty',
  'ack_pty_output',
  'set_shown_sessions',
  'close_all_ptys',
  'list_shells',
  'launch_agent',
  'save_session_buffer',
  'load_session_buffer',
  'cleanup_session_buffers',
  'scan_agent_conversations',
  'save_conversation_registry',
  'load_conversation_registry',
  'get_claude_usage',
  'get_codex_usage',
  'install_skill',
  'skill_status',
  'explorer_list_dir',
  'explorer_read_file',
  'explorer_write_file',
  'explorer_stat',
  'explorer_create_file',
  'explorer_create_dir',
  'explorer_rename',
  'explorer_delete',
  'explorer_duplicate',
  'explorer_watch_start',
  'explorer_watch_stop',
  'file_watch_start',
  'file_watch_stop',
  'keep_unsaved_text',
  'drop_unsaved_text',
  'unsaved_texts',
  'unsaved_seq_base',
  'unsaved_files',
  'hand_over_unsaved_texts',
  'read_text_file',
  'write_temp_file',
  'write_project_file',
  'save_to_downloads',
  'save_binary_to_downloads',
  'vault_list',
  'vault_add',
  'vault_update',
  'vault_delete',
  'vault_copy_secret',
  'vault_security_status',
  'vault_set_pin',
  'vault_verify_pin',
  'vault_change_pin',
  'vault_disable_pin',
  'vault_lock',
  'vault_reset',
  'create_browser_webview',
  'navigate_browser_webview',
  'go_back_browser_webview',
  'go_forward_browser_webview',
  'update_browser_webview_bounds',
  'set_browser_volume',
  'close_browser_webview',
  'close_all_browser_webviews',
  'answer_browser_download',
  'cancel_browser_download',
  'capture_screen_region',
  'copy_image_to_clipboard',
  'forge_probe_key',
  'forge_list_models',
  'forge_list_video_models',
  'forge_generate_image',
  'forge_generate_tts',
  'forge_generate_music',
  'forge_submit_video',
  'forge_poll_video',
  'forge_download_video',
  'forge_resolve_dir',
  'forge_take_agent_request',
  'media_save_state',
  'media_load_state',
  'save_pinned_studio',
  'load_pinned_studio',
  'delete_pinned_studio',
  'copy_studio_media',
  'studio_media_dir_path',
];

/** `invoke`: one signature per command; `T` is the answer the caller expects. */
export interface InvokeCommand {
  <T = unknown>(cmd: 'get_app_version', args?: CommandArgs['get_app_version']): Promise<T>;
  <T = unknown>(cmd: 'is_app_foreground', args?: CommandArgs['is_app_foreground']): Promise<T>;
  <T = unknown>(cmd: 'start_sysmon', args: CommandArgs['start_sysmon']): Promise<T>;
  <T = unknown>(cmd: 'stop_sysmon', args?: CommandArgs['stop_sysmon']): Promise<T>;
  <T = unknown>(cmd: 'check_for_update', args?: CommandArgs['check_for_update']): Promise<T>;
  <T = unknown>(cmd: 'install_update', args?: CommandArgs['install_update']): Promise<T>;
  <T = unknown>(cmd: 'create_pty', args: CommandArgs['create_pty']): Promise<T>;
  <T = unknown>(cmd: 'write_pty', args: CommandArgs['write_pty']): Promise<T>;
  <T = unknown>(cmd: 'write_pty_batch', args: CommandArgs['write_pty_batch']): Promise<T>;
  <T = unknown>(cmd: 'resize_pty', args: CommandArgs['resize_pty']): Promise<T>;
  <T = unknown>(cmd: 'close_pty', args: CommandArgs['close_pty']): Promise<T>;
  <T = unknown>(cmd: 'ack_pty_output', args: CommandArgs['ack_pty_output']): Promise<T>;
  <T = unknown>(cmd: 'set_shown_sessions', args: CommandArgs['set_shown_sessions']): Promise<T>;
  <T = unknown>(cmd: 'close_all_ptys', args?: CommandArgs['close_all_ptys']): Promise<T>;
  <T = unknown>(cmd: 'list_shells', args?: CommandArgs['list_shells']): Promise<T>;
  <T = unknown>(cmd: 'launch_agent', args: CommandArgs['launch_agent']): Promise<T>;
  <T = unknown>(cmd: 'save_session_buffer', args: CommandArgs['save_session_buffer']): Promise<T>;
  <T = unknown>(cmd: 'load_session_buffer', args: CommandArgs['load_session_buffer']): Promise<T>;
  <T = unknown>(cmd: 'cleanup_session_buffers', args: CommandArgs['cleanup_session_buffers']): Promise<T>;
  <T = unknown>(cmd: 'scan_agent_conversations', args: CommandArgs['scan_agent_conversations']): Promise<T>;
  <T = unknown>(cmd: 'save_conversation_registry', args: CommandArgs['save_conversation_registry']): Promise<T>;
  <T = unknown>(cmd: 'load_conversation_registry', args?: CommandArgs['load_conversation_registry']): Promise<T>;
  <T = unknown>(cmd: 'get_claude_usage', args?: CommandArgs['get_claude_usage']): Promise<T>;
  <T = unknown>(cmd: 'get_codex_usage', args?: CommandArgs['get_codex_usage']): Promise<T>;
  <T = unknown>(cmd: 'install_skill', args: CommandArgs['install_skill']): Promise<T>;
  <T = unknown>(cmd: 'skill_status', args: CommandArgs['skill_status']): Promise<T>;
  <T = unknown>(cmd: 'explorer_list_dir', args: CommandArgs['explorer_list_dir']): Promise<T>;
  <T = unknown>(cmd: 'explorer_read_file', args: CommandArgs['explorer_read_file']): Promise<T>;
  <T = unknown>(cmd: 'explorer_write_file', args: CommandArgs['explorer_write_file']): Promise<T>;
  <T = unknown>(cmd: 'explorer_stat', args: CommandArgs['explorer_stat']): Promise<T>;
  <T = unknown>(cmd: 'explorer_create_file', args: CommandArgs['explorer_create_file']): Promise<T>;
  <T = unknown>(cmd: 'explorer_create_dir', args: CommandArgs['explorer_create_dir']): Promise<T>;
  <T = unknown>(cmd: 'explorer_rename', args: CommandArgs['explorer_rename']): Promise<T>;
  <T = unknown>(cmd: 'explorer_delete', args: CommandArgs['explorer_delete']): Promise<T>;
  <T = unknown>(cmd: 'explorer_duplicate', args: CommandArgs['explorer_duplicate']): Promise<T>;
  <T = unknown>(cmd: 'explorer_watch_start', args: CommandArgs['explorer_watch_start']): Promise<T>;
  <T = unknown>(cmd: 'explorer_watch_stop', args: CommandArgs['explorer_watch_stop']): Promise<T>;
  <T = unknown>(cmd: 'file_watch_start', args: CommandArgs['file_watch_start']): Promise<T>;
  <T = unknown>(cmd: 'file_watch_stop', args: CommandArgs['file_watch_stop']): Promise<T>;
  <T = unknown>(cmd: 'keep_unsaved_text', args: CommandArgs['keep_unsaved_text']): Promise<T>;
  <T = unknown>(cmd: 'drop_unsaved_text', args: CommandArgs['drop_unsaved_text']): Promise<T>;
  <T = unknown>(cmd: 'unsaved_texts', args?: CommandArgs['unsaved_texts']): Promise<T>;
  <T = unknown>(cmd: 'unsaved_seq_base', args?: CommandArgs['unsaved_seq_base']): Promise<T>;
  <T = unknown>(cmd: 'unsaved_files', args?: CommandArgs['unsaved_files']): Promise<T>;
  <T = unknown>(cmd: 'hand_over_unsaved_texts', args: CommandArgs['hand_over_unsaved_texts']): Promise<T>;
  <T = unknown>(cmd: 'read_text_file', args: CommandArgs['read_text_file']): Promise<T>;
  <T = unknown>(cmd: 'write_temp_file', args: CommandArgs['write_temp_file']): Promise<T>;
  <T = unknown>(cmd: 'write_project_file', args: CommandArgs['write_project_file']): Promise<T>;
  <T = unknown>(cmd: 'save_to_downloads', args: CommandArgs['save_to_downloads']): Promise<T>;
  <T = unknown>(cmd: 'save_binary_to_downloads', args: CommandArgs['save_binary_to_downloads']): Promise<T>;
  <T = unknown>(cmd: 'vault_list', args?: CommandArgs['vault_list']): Promise<T>;
  <T = unknown>(cmd: 'vault_add', args: CommandArgs['vault_add']): Promise<T>;
  <T = unknown>(cmd: 'vault_update', args: CommandArgs['vault_update']): Promise<T>;
  <T = unknown>(cmd: 'vault_delete', args: CommandArgs['vault_delete']): Promise<T>;
  <T = unknown>(cmd: 'vault_copy_secret', args: CommandArgs['vault_copy_secret']): Promise<T>;
  <T = unknown>(cmd: 'vault_security_status', args?: CommandArgs['vault_security_status']): Promise<T>;
  <T = unknown>(cmd: 'vault_set_pin', args: CommandArgs['vault_set_pin']): Promise<T>;
  <T = unknown>(cmd: 'vault_verify_pin', args: CommandArgs['vault_verify_pin']): Promise<T>;
  <T = unknown>(cmd: 'vault_change_pin', args: CommandArgs['vault_change_pin']): Promise<T>;
  <T = unknown>(cmd: 'vault_disable_pin', args: CommandArgs['vault_disable_pin']): Promise<T>;
  <T = unknown>(cmd: 'vault_lock', args?: CommandArgs['vault_lock']): Promise<T>;
  <T = unknown>(cmd: 'vault_reset', args?: CommandArgs['vault_reset']): Promise<T>;
  <T = unknown>(cmd: 'create_browser_webview', args: CommandArgs['create_browser_webview']): Promise<T>;
  <T = unknown>(cmd: 'navigate_browser_webview', args: CommandArgs['navigate_browser_webview']): Promise<T>;
  <T = unknown>(cmd: 'go_back_browser_webview', args: CommandArgs['go_back_browser_webview']): Promise<T>;
  <T = unknown>(cmd: 'go_forward_browser_webview', args: CommandArgs['go_forward_browser_webview']): Promise<T>;
  <T = unknown>(cmd: 'update_browser_webview_bounds', args: CommandArgs['update_browser_webview_bounds']): Promise<T>;
  <T = unknown>(cmd: 'set_browser_volume', args: CommandArgs['set_browser_volume']): Promise<T>;
  <T = unknown>(cmd: 'close_browser_webview', args: CommandArgs['close_browser_webview']): Promise<T>;
  <T = unknown>(cmd: 'close_all_browser_webviews', args?: CommandArgs['close_all_browser_webviews']): Promise<T>;
  <T = unknown>(cmd: 'answer_browser_download', args: CommandArgs['answer_browser_download']): Promise<T>;
  <T = unknown>(cmd: 'cancel_browser_download', args: CommandArgs['cancel_browser_download']): Promise<T>;
  <T = unknown>(cmd: 'capture_screen_region', args: CommandArgs['capture_screen_region']): Promise<T>;
  <T = unknown>(cmd: 'copy_image_to_clipboard', args: CommandArgs['copy_image_to_clipboard']): Promise<T>;
  <T = unknown>(cmd: 'forge_probe_key', args: CommandArgs['forge_probe_key']): Promise<T>;
  <T = unknown>(cmd: 'forge_list_models', args: CommandArgs['forge_list_models']): Promise<T>;
  <T = unknown>(cmd: 'forge_list_video_models', args: CommandArgs['forge_list_video_models']): Promise<T>;
  <T = unknown>(cmd: 'forge_generate_image', args: CommandArgs['forge_generate_image']): Promise<T>;
  <T = unknown>(cmd: 'forge_generate_tts', args: CommandArgs['forge_generate_tts']): Promise<T>;
  <T = unknown>(cmd: 'forge_generate_music', args: CommandArgs['forge_generate_music']): Promise<T>;
  <T = unknown>(cmd: 'forge_submit_video', args: CommandArgs['forge_submit_video']): Promise<T>;
  <T = unknown>(cmd: 'forge_poll_video', args: CommandArgs['forge_poll_video']): Promise<T>;
  <T = unknown>(cmd: 'forge_download_video', args: CommandArgs['forge_download_video']): Promise<T>;
  <T = unknown>(cmd: 'forge_resolve_dir', args: CommandArgs['forge_resolve_dir']): Promise<T>;
  <T = unknown>(cmd: 'forge_take_agent_request', args: CommandArgs['forge_take_agent_request']): Promise<T>;
  <T = unknown>(cmd: 'media_save_state', args: CommandArgs['media_save_state']): Promise<T>;
  <T = unknown>(cmd: 'media_load_state', args?: CommandArgs['media_load_state']): Promise<T>;
  <T = unknown>(cmd: 'save_pinned_studio', args: CommandArgs['save_pinned_studio']): Promise<T>;
  <T = unknown>(cmd: 'load_pinned_studio', args: CommandArgs['load_pinned_studio']): Promise<T>;
  <T = unknown>(cmd: 'delete_pinned_studio', args: CommandArgs['delete_pinned_studio']): Promise<T>;
  <T = unknown>(cmd: 'copy_studio_media', args: CommandArgs['copy_studio_media']): Promise<T>;
  <T = unknown>(cmd: 'studio_media_dir_path', args: CommandArgs['studio_media_dir_path']): Promise<T>;
  /** The framework's own commands, "plugin:<group>|<command>". */
  <T = unknown>(cmd: `plugin:${string}|${string}`, args?: Record<string, unknown>): Promise<T>;
}
