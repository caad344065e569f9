import { describe, expect, it } from 'vitest'
import {
  applyProgress,
  isRequired,
  parseReleaseNotes,
  progressText,
  readRelease,
  type DownloadState,
  type ProgressEvent,
} from './rules'

describe('major-version rule', () => {
  it.each([
    ['1.9.3', '2.0.0', true],
    ['0.0.1-alpha.1', '0.1.0', false],
    ['1.4.2', '1.5.0', false],
    ['v1.4.2', 'V2.0.0', true],
    ['9.0.0', '10.0.0', true],
    ['2.0.0', '1.9.9', false],
    ['', '2.0.0', false],
    ['1.0.0', 'beta', false],
  ])('%s -> %s required: %s', (current, offered, required) => {
    expect(isRequired(current, offered)).toBe(required)
  })
})

describe('release notes', () => {
  it('reads a second-level 新功能 heading and its dash item as one feature section', () => {
    expect(parseReleaseNotes('## 新功能\n- 支持批量导入')).toEqual([
      { title: '新功能', kind: 'feature', items: ['支持批量导入'] },
    ])
  })

  it('classifies titles, opens an untitled section, skips blanks and drops empty sections', () => {
    const body = [
      '顶部说明',
      '',
      '# Features',
      '### 空的小节',
      '## 性能优化',
      '*   列表更快',
      '-加载更快',
      '#### Bug fixes',
      '- 修正日期',
      '###### 其他',
      '  - 文案调整  ',
      '#没有空格的行',
    ].join('\r\n')
    expect(parseReleaseNotes(body)).toEqual([
      { title: '', kind: 'plain', items: ['顶部说明'] },
      { title: '性能优化', kind: 'improvement', items: ['列表更快', '加载更快'] },
      { title: 'Bug fixes', kind: 'fix', items: ['修正日期'] },
      { title: '其他', kind: 'plain', items: ['文案调整', '#没有空格的行'] },
    ])
  })

  it('takes the first matching kind and ignores case', () => {
    const kinds = parseReleaseNotes('# 新增与修复\n- a\n# IMPROVE fix\n- b\n# PERF\n- c').map((s) => s.kind)
    expect(kinds).toEqual(['feature', 'improvement', 'improvement'])
  })

  it('yields nothing for empty notes', () => {
    expect(parseReleaseNotes(null)).toEqual([])
    expect(parseReleaseNotes('\n  \n## 新功能\n')).toEqual([])
  })
})

function run(events: ProgressEvent[]): DownloadState[] {
  let s: DownloadState = { downloaded: 0, totalSize: 0, progress: 0 }
  return events.map((e) => (s = applyProgress(s, e)))
}

describe('download progress', () => {
  it('counts chunks against the announced total, rounding down and never past 100', () => {
    const states = run([
      { phase: 'started', contentLength: 3000 },
      { phase: 'progress', chunkLength: 1000 },
      { phase: 'progress', chunkLength: 1999 },
      { phase: 'progress', chunkLength: 5000 },
      { phase: 'finished' },
    ])
    expect(states.map((s) => s.progress)).toEqual([0, 33, 99, 100, 100])
    expect(states[3]).toMatchObject({ downloaded: 7999, totalSize: 3000 })
  })

  it('stays at 0 % without a total until the download finishes', () => {
    const states = run([
      { phase: 'started', contentLength: null },
      { phase: 'progress', chunkLength: 4096 },
      { phase: 'progress', chunkLength: 4096 },
      { phase: 'finished' },
    ])
    expect(states.map((s) => s.progress)).toEqual([0, 0, 0, 100])
    expect(states[2]).toMatchObject({ downloaded: 8192, totalSize: 0 })
    expect(progressText(states[2]!)).toBe('正在下载 0%')
  })

  it('writes sizes in MB with one decimal, and the install text at 100 %', () => {
    const mb = 1024 * 1024
    expect(progressText({ downloaded: 1.25 * mb, totalSize: 10 * mb, progress: 12 })).toBe(
      '正在下载 1.3 MB / 10.0 MB · 12%',
    )
    expect(progressText({ downloaded: 10 * mb, totalSize: 10 * mb, progress: 100 })).toBe('正在安装，完成后自动重启')
  })
})

describe('host answer', () => {
  it('reads a release and treats null as no update', () => {
    expect(readRelease(null)).toBeNull()
    expect(
      readRelease({ version: '1.5.0', currentVersion: '1.4.2', date: null, body: 'x', target: 'linux-x86_64', installable: false, reason: '只读' }),
    ).toEqual({ version: '1.5.0', currentVersion: '1.4.2', date: null, body: 'x', target: 'linux-x86_64', installable: false, reason: '只读' })
  })

  it('refuses an answer without a version', () => {
    expect(() => readRelease({ body: 'x' })).toThrow()
    expect(() => readRelease('1.5.0')).toThrow()
  })
})
