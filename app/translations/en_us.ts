<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="zh_CN">
<context>
    <name>EngineerDlg</name>
    <message>
        <source>Dialog</source>
        <translation>Mech. Align</translation>
    </message>
    <message>
        <source>高级设置</source>
        <translation>Adv. Setting</translation>
    </message>
    <message>
        <source>空打距离:</source>
        <translation>Blank.dis:</translation>
    </message>
    <message>
        <source>平台复位:</source>
        <translation>Plat.reset:</translation>
    </message>
    <message>
        <source>开启</source>
        <translation>open</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>close</translation>
    </message>
    <message>
        <source>跳白:</source>
        <translation>Ignore.blank:</translation>
    </message>
    <message>
        <source>电压调整:</source>
        <translation>Vol.adjust:</translation>
    </message>
    <message>
        <source>电压类型:</source>
        <translation>Vol.type:</translation>
    </message>
    <message>
        <source>白墨比例:</source>
        <translation>White.ink.ratio:</translation>
    </message>
    <message>
        <source>白墨次数:</source>
        <translation>White.ink.num:</translation>
    </message>
    <message>
        <source>白墨墨序:</source>
        <translation>White.ink.sequence:</translation>
    </message>
    <message>
        <source>光油比例:</source>
        <translation>Gloss.oil.ratio:</translation>
    </message>
    <message>
        <source>光油次数:</source>
        <translation>Gloss.oil.num:</translation>
    </message>
    <message>
        <source>光油墨序:</source>
        <translation>Gloss.oil.sequence:</translation>
    </message>
    <message>
        <source>彩墨墨序:</source>
        <translation>color.ink.sequence:</translation>
    </message>
    <message>
        <source>保存</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>UV灯控制</source>
        <translation>UV lamp control</translation>
    </message>
    <message>
        <source>左灯右到左开偏移</source>
        <translation>L_Light.offset.R_L.On</translation>
    </message>
    <message>
        <source>左灯右到左关偏移</source>
        <translation>L_Light.offset.R_L.Off</translation>
    </message>
    <message>
        <source>左到右整体偏移</source>
        <translation>Overall.offset.L_R</translation>
    </message>
    <message>
        <source>右灯右到左开偏移</source>
        <translation>R_Light.offset.R_L.On</translation>
    </message>
    <message>
        <source>右灯右到左关偏移</source>
        <translation>R_Light.offset.R_L.Off</translation>
    </message>
    <message>
        <source>读取</source>
        <translation>read</translation>
    </message>
    <message>
        <source>UV灯开关</source>
        <translation>UV Light switch</translation>
    </message>
    <message>
        <source>右灯右到左关</source>
        <translation>R_Light.R_L.Off</translation>
    </message>
    <message>
        <source>右灯左到右关</source>
        <translation>R_Light.L_R.Off</translation>
    </message>
    <message>
        <source>左灯右到左关</source>
        <translation>L_Light.R_L.Off</translation>
    </message>
    <message>
        <source>左灯左到右关</source>
        <translation>L_Light.L_R.Off</translation>
    </message>
    <message>
        <source>光油右到左关</source>
        <translation>gloss.oil.R_L.Off</translation>
    </message>
    <message>
        <source>光油左到右关</source>
        <translation>gloss.oil.L_R.Off</translation>
    </message>
    <message>
        <source>台面宽度:</source>
        <translation>Table width:</translation>
    </message>
    <message>
        <source>快走纸距离cm:</source>
        <translation>Fast paper distance cm:</translation>
    </message>
    <message>
        <source>快走纸速度ips:</source>
        <translation>Fast.paper.speed.ips:</translation>
    </message>
</context>
<context>
    <name>LanguageDlg</name>
    <message>
        <source>Dialog</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Select Your Language</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>简体中文(中国)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>English(US)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>OK</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>MainDialog</name>
    <message>
        <source>请重启程序以使配置生效!</source>
        <translation>Please restart the program for the settings to take effect!</translation>
    </message>
</context>
<context>
    <name>UvLampDialog</name>
    <message>
        <source>UV灯功能</source>
        <translation>UV Lamp</translation>
    </message>
    <message>
        <source>UV灯Y距离mm</source>
        <translation>Uv Dist(mm)</translation>
    </message>
    <message>
        <source>保存</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>左灯开始位置</source>
        <translation>Left StartPos</translation>
    </message>
    <message>
        <source>左灯结束位置</source>
        <translation>Left EndPos</translation>
    </message>
    <message>
        <source>右灯开始位置</source>
        <translation>Right StartPos</translation>
    </message>
    <message>
        <source>右灯结束位置</source>
        <translation>Right EndPos</translation>
    </message>
    <message>
        <source>UV补偿值</source>
        <translation>UV Offset</translation>
    </message>
    <message>
        <source>保存左灯开始位置</source>
        <translation>Save Left StartPos</translation>
    </message>
    <message>
        <source>保存左灯结束位置</source>
        <translation>Save Left EndPos</translation>
    </message>
    <message>
        <source>保存右灯开始位置</source>
        <translation>Save Right StartPos</translation>
    </message>
    <message>
        <source>保存右灯结束位置</source>
        <translation>Save Right EndPos</translation>
    </message>
    <message>
        <source>保存UV补偿值</source>
        <translation>Save UV Offset</translation>
    </message>
    <message>
        <source>参数重置</source>
        <translation>Erase All</translation>
    </message>
    <message>
        <source>读取灯的位置 </source>
        <translation>Load All </translation>
    </message>
    <message>
        <source>左移</source>
        <translation>Left</translation>
    </message>
    <message>
        <source>右移</source>
        <translation>Right</translation>
    </message>
    <message>
        <source>回仓</source>
        <translation>Home</translation>
    </message>
    <message>
        <source>左灯闪烁</source>
        <translation>Blink Left</translation>
    </message>
    <message>
        <source>右灯闪烁</source>
        <translation>Blink Right</translation>
    </message>
    <message>
        <source>已保存</source>
        <translation>saved</translation>
    </message>
    <message>
        <source>右灯右到左关</source>
        <translation>R_light.R_L.off</translation>
    </message>
    <message>
        <source>右灯左到右关</source>
        <translation>R_light.L_R.off</translation>
    </message>
    <message>
        <source>左灯右到左关</source>
        <translation>L_light.R_L.off</translation>
    </message>
    <message>
        <source>左灯左到右关</source>
        <translation>L_light.L_R.off</translation>
    </message>
    <message>
        <source>光油右到左关</source>
        <translation>gloss.oil.R_L.off</translation>
    </message>
    <message>
        <source>光油左到右关</source>
        <translation>gloss.oil.L_R.off</translation>
    </message>
    <message>
        <source>读取</source>
        <translation>read</translation>
    </message>
    <message>
        <source>提示</source>
        <translation>Tip</translation>
    </message>
    <message>
        <source>操作失败</source>
        <translation>operation failure</translation>
    </message>
    <message>
        <source>保存参数失败</source>
        <translation>Failed to save parameter</translation>
    </message>
    <message>
        <source>保存参数失败1</source>
        <translation>Failed to save parameter</translation>
    </message>
    <message>
        <source>读取参数失败</source>
        <translation>Failed to read parameter</translation>
    </message>
    <message>
        <source>保存成功</source>
        <translation>Save OK</translation>
    </message>
</context>
<context>
    <name>paraConfigDialog</name>
    <message>
        <source>参数配置</source>
        <translation>Parameter Configuration</translation>
    </message>
    <message>
        <source>方向设置</source>
        <translation>Direction</translation>
    </message>
    <message>
        <source>打印起始方向</source>
        <translation>Print start direction</translation>
    </message>
    <message>
        <source>从右向左</source>
        <translation>Right to left</translation>
    </message>
    <message>
        <source>从左向右</source>
        <translation>Left to right</translation>
    </message>
    <message>
        <source>是否开启双向</source>
        <translation>Bidirectional printing</translation>
    </message>
    <message>
        <source>保存</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>彩条设置</source>
        <translation>Colour Strips</translation>
    </message>
    <message>
        <source>左边彩条的间隔mm</source>
        <translation>Left strip spacing (mm)</translation>
    </message>
    <message>
        <source>右边彩条的间隔mm</source>
        <translation>Right strip spacing (mm)</translation>
    </message>
    <message>
        <source>左边彩条的宽度mm</source>
        <translation>Left strip width (mm)</translation>
    </message>
    <message>
        <source>右边彩条的宽度mm</source>
        <translation>Right strip width (mm)</translation>
    </message>
    <message>
        <source>打印参数设置</source>
        <translation>Print Parameters</translation>
    </message>
    <message>
        <source>X偏移mm</source>
        <translation>X offset (mm)</translation>
    </message>
    <message>
        <source>打印速度IPS</source>
        <translation>Print speed (IPS)</translation>
    </message>
    <message>
        <source>Y偏移mm</source>
        <translation>Y offset (mm)</translation>
    </message>
    <message>
        <source>是否跳白</source>
        <translation>Skip blank areas</translation>
    </message>
    <message>
        <source>其他设置</source>
        <translation>Other Settings</translation>
    </message>
    <message>
        <source>打法：</source>
        <translation>Print mode:</translation>
    </message>
    <message>
        <source>小步步长:</source>
        <translation>Small step length:</translation>
    </message>
    <message>
        <source>是否开启大小步</source>
        <translation>Large/small steps</translation>
    </message>
    <message>
        <source>修改方向成功</source>
        <translation>Direction saved</translation>
    </message>
    <message>
        <source>修改彩条成功</source>
        <translation>Colour strips saved</translation>
    </message>
    <message>
        <source>修改打印参数成功</source>
        <translation>Print parameters saved</translation>
    </message>
    <message>
        <source>修改打法成功</source>
        <translation>Print mode saved</translation>
    </message>
</context>
</TS>
