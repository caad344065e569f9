// Static sample content of the showcase.

export interface FigureSample {
  label: string
  value: number
  trend: number[]
  tone: 'blue' | 'green' | 'amber' | 'red'
}

export const FIGURES: readonly FigureSample[] = [
  { label: '今日入库', value: 86, trend: [12, 18, 15, 24, 22, 30, 36], tone: 'blue' },
  { label: '今日上架', value: 64, trend: [8, 14, 12, 20, 26, 24, 31], tone: 'green' },
  { label: '今日售出', value: 23, trend: [3, 5, 4, 8, 7, 10, 12], tone: 'amber' },
  { label: '被拒待改', value: 5, trend: [6, 4, 5, 3, 4, 2, 3], tone: 'red' },
]

export interface AccountSample {
  game: string
  title: string
  price: string
  platform: '盼之' | '螃蟹'
  state: string
  tags: string[]
}

export const ACCOUNT_CARDS: readonly AccountSample[] = [
  { game: '王者荣耀', title: 'V10 · 全英雄 · 皮肤 326', price: '¥2,680', platform: '盼之', state: '审核通过', tags: ['安卓 QQ', '可二次实名'] },
  { game: '和平精英', title: '冰霜套装 · 玛莎拉蒂', price: '¥1,460', platform: '螃蟹', state: '已上架', tags: ['iOS 微信', '排位王牌'] },
  { game: '原神', title: '满命雷神 · 五星 42', price: '¥3,200', platform: '盼之', state: '审核中', tags: ['官服', '初始邮箱'] },
  { game: '英雄联盟', title: '全英雄 · 限定皮肤 88', price: '¥980', platform: '螃蟹', state: '已售出', tags: ['艾欧尼亚', '钻石段位'] },
  { game: '崩坏：星穹铁道', title: '满命希儿 · 光锥 12', price: '¥1,150', platform: '盼之', state: '已上架', tags: ['官服', '换绑无忧'] },
  { game: '王者荣耀', title: '国服韩信 · 典藏 6', price: '¥658', platform: '螃蟹', state: '改价中', tags: ['安卓微信', '巅峰 2100'] },
]
