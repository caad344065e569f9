// The request statistics' client filters and header.
import { GRADES, gradeOf } from './grades'
import type { RequestStat } from './types'

/** The figures are kept in the service's database: a restart keeps them and every service process counts into them. */
export const STATS_HELP = '统计保存在服务的数据库中，服务重启后保留，多个服务进程合计；P95 取每个接口最近 200 次请求'

export function filterStats(rows: RequestStat[], keyword: string, grade: string): RequestStat[] {
  const k = keyword.trim().toLowerCase()
  return rows.filter((r) => (!k || r.path.toLowerCase().includes(k)) && (!grade || gradeOf(r.avgMs).grade === grade))
}

export function statsHeader(since: string | undefined, local: (iso: string) => string): string {
  const when = since ? ` ${local(since)} ` : '服务启动'
  return `统计${when}以来的全部请求，等级按平均耗时：${GRADES.map((g) => `${g.grade} ${g.range}`).join('、')}`
}
